#pragma once
// The camera screens' pictures by name: the bundle's, or where a bundle lacks one
// the same picture drawn here (play and stop marks, the slider's parts, the
// dials' faces and pointers, the preset panel). The bundle's copies in
// resources/ were made from these drawings at 2x.

#include <string_view>

#include "platform/media/Image.h"

namespace devices {

platform::media::Image deviceImage(std::string_view name);

}  // namespace devices
