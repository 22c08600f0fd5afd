/*
 * Builds each engine picture name into a path inside the "ProjectLibrary.bundle" folder and loads
 * it through Image::named.
 */
#include "live/engine/screens/EngineImages.h"

#include <string>

namespace live::engine {

platform::media::Image engineImage(std::string_view name) {
    return platform::media::Image::named("ProjectLibrary.bundle/" + std::string(name));
}

}  // namespace live::engine
