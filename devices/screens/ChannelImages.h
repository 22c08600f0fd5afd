#pragma once
// The channels' pictures held in memory, by channel ID, for the process: the
// device records are shared by every device screen, and so are their pictures.
// A picture is read from the channel's thumbnail file once, then held; a new
// screenshot replaces it. Main thread only.

#include <cstdint>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"

namespace devices {

// The held picture of the channel record; else its thumbnail file, then held;
// else `fallback`, held too when it is not null.
platform::media::Image channelImage(const platform::Value& channel, const platform::media::Image& fallback = {});
void setChannelImage(std::uint64_t channelID, const platform::media::Image& image);
// Forgets every held picture (a new sign-in, tests).
void clearChannelImages();

}  // namespace devices
