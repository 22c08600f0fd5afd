#pragma once
// A channel's screenshot kept as its thumbnail: the file Video-<channel id>.png
// in AppFiles. It holds JPEG data of quality 0.8 whatever its name says; it is
// read back by its content.
//
// A live play takes one by itself at its tenth picture: when a frame is released
// for decoding once ten pictures have been shown, the next picture is asked for
// as an image (automaticScreenshotDue), and the device list turns it into the
// channel's thumbnail. "Once ten", not "exactly ten": two pictures may be shown
// between two releases, and the play would then never take its screenshot.

#include <cstdint>
#include <string>

#include "devices/DeviceProtocol.h"
#include "platform/media/Image.h"

namespace devices {

inline constexpr double kChannelThumbnailQuality = 0.8;
inline constexpr std::int64_t kAutomaticScreenshotPicture = 10;

// Whether releasing a frame now asks for a screenshot by itself: live plays
// only, once ten pictures have been shown, and once a play (`asked`: this play
// has asked before).
inline bool automaticScreenshotDue(DevicePlayType type, std::int64_t picturesShown, bool asked) {
    return type == DevicePlayType::Live && picturesShown >= kAutomaticScreenshotPicture && !asked;
}

std::string channelThumbnailPath(std::uint64_t channelID);
// Written atomically: a reader never sees half a picture. False for the null
// image or when the file cannot be written.
bool writeChannelThumbnail(const platform::media::Image& image, std::uint64_t channelID);
// The null image when there is none (or it does not read as a picture).
platform::media::Image loadChannelThumbnail(std::uint64_t channelID);

}  // namespace devices
