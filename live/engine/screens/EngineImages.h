#pragma once
// The engine screens' pictures, by name from the app's "ProjectLibrary" bundle
// (a missing picture gives the null image).

#include <string_view>

#include "platform/media/Image.h"

namespace live::engine {

platform::media::Image engineImage(std::string_view name);

}  // namespace live::engine
