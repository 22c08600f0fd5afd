#pragma once
// A broadcast (LiveRecord) as the application server sends it: a changeable
// dictionary shared by every list that shows it and by the broadcast page,
// which changes its counts in place. Read through the null-safe getters.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace live {

std::uint64_t liveID(const platform::Value& record);
// The owner's UserID equals the session's.
bool isOwnBroadcast(const platform::Value& record, const platform::Value& session);
// YES: its end has not passed at the last split (running or still to come).
bool isLive(const platform::Value& record);
// The page's title: Title, or "直播节目" when absent or empty.
std::string pageTitle(const platform::Value& record);
// AppServerBase followed by CoverURL with no separator (the page's form).
std::string coverAddress(const platform::Value& record);

// Like and favourite after a request succeeded: the flag set to `on`, the count
// up by one, or down by one but never below 0.
void applyPraise(const platform::Value& record, bool on);
void applyFavorite(const platform::Value& record, bool on);

}  // namespace live
