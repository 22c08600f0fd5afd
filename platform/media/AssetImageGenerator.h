#pragma once
// A still picture from a video: the frame shown at a time, optionally turned by the
// track's preferred transform, optionally fitted within a maximum size.

#include <optional>

#include "platform/foundation/Error.h"
#include "platform/media/Image.h"
#include "platform/media/VideoAsset.h"

namespace platform::media {

// The frame on screen at `seconds` (clamped to the video; a time past the end gives
// the last frame). With appliesPreferredTrackTransform the picture is turned as the
// track says (a 90 degree track gives a portrait picture from landscape pixels).
// maximumWidth/Height (0: no limit) fit the result, keeping its aspect. nullopt and
// the error filled when the asset has no video or nothing can be decoded.
std::optional<Image> copyImageAtTime(const VideoAsset& asset, double seconds, bool appliesPreferredTrackTransform,
                                     platform::Error* error = nullptr, int maximumWidth = 0, int maximumHeight = 0);

}  // namespace platform::media
