/*
 * Keeps one thumbnail file per channel in the app's files folder. The path is built from the
 * channel id, writing encodes the image as JPEG and replaces the file atomically, and loading
 * reads the file back as an image.
 */
#include "devices/ChannelThumbnail.h"

#include "core/CommonHelper.h"
#include "platform/foundation/Sandbox.h"

namespace devices {

std::string channelThumbnailPath(std::uint64_t channelID) {
    return app::CommonHelper::getAppFilesPath("Video-" + std::to_string(channelID) + ".png");
}

bool writeChannelThumbnail(const platform::media::Image& image, std::uint64_t channelID) {
    if (image.isNull()) return false;
    const auto jpeg = image.jpegData(kChannelThumbnailQuality);
    // An image that yields no JPEG bytes writes nothing.
    if (jpeg.empty()) return false;
    return platform::sandbox::writeFileAtomically(
        channelThumbnailPath(channelID), std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

platform::media::Image loadChannelThumbnail(std::uint64_t channelID) {
    return platform::media::Image::fromFile(channelThumbnailPath(channelID));
}

}  // namespace devices
