#pragma once
// The camera screens' pictures by name: the bundle's when it has one, otherwise
// drawn here (play and stop marks, the slider's parts, the dials' faces and
// pointers, the preset panel), so the screens look finished without artwork.

#include <string_view>

#include "platform/media/Image.h"

namespace devices {

platform::media::Image deviceImage(std::string_view name);

}  // namespace devices
