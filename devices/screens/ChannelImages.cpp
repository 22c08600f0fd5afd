/*
 * Keeps one process-wide map from channel ID to picture. channelImage fills it lazily from the
 * thumbnail file or the fallback, and setChannelImage overwrites an entry. Later lookups for that
 * ID never read the file again.
 */
#include "devices/screens/ChannelImages.h"

#include <map>

#include "core/NSDictionaryHelper.h"
#include "devices/ChannelThumbnail.h"
#include "platform/dispatch/SequenceChecker.h"

namespace devices {

namespace {

std::map<std::uint64_t, platform::media::Image>& held() {
    static std::map<std::uint64_t, platform::media::Image> m;
    return m;
}

}  // namespace

platform::media::Image channelImage(const platform::Value& channel, const platform::media::Image& fallback) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!channel.isDictionary()) return fallback;
    const std::uint64_t id = app::unsignedIntegerForKey(channel, "ID");
    auto& m = held();
    if (auto it = m.find(id); it != m.end()) return it->second;
    platform::media::Image image = loadChannelThumbnail(id);
    if (!image) image = fallback;
    // A null picture is never held, so a channel with neither a thumbnail nor a fallback is read
    // from disk again on each call.
    if (image) m[id] = image;
    return image;
}

void setChannelImage(std::uint64_t channelID, const platform::media::Image& image) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (image) held()[channelID] = image;
}

void clearChannelImages() { held().clear(); }

}  // namespace devices
