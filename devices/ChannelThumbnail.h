#pragma once
// A channel's screenshot kept as its thumbnail: the file "Video-<channel id>.png"
// in AppFiles. It holds JPEG data of quality 0.8 whatever its name says; it is
// read back by its content.

#include <cstdint>
#include <string>

#include "platform/media/Image.h"

namespace devices {

inline constexpr double kChannelThumbnailQuality = 0.8;

std::string channelThumbnailPath(std::uint64_t channelID);
// Written atomically: a reader never sees half a picture. False for the null
// image or when the file cannot be written.
bool writeChannelThumbnail(const platform::media::Image& image, std::uint64_t channelID);
// The null image when there is none (or it does not read as a picture).
platform::media::Image loadChannelThumbnail(std::uint64_t channelID);

}  // namespace devices
