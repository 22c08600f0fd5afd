/*
 * Reads and changes single broadcast records through the null-safe key getters, including the like
 * and favourite flags with their counts.
 */
#include "live/LiveRecord.h"

#include <algorithm>

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"

namespace live {

using platform::Value;

std::uint64_t liveID(const Value& record) { return app::unsignedLongLongForKey(record, "LiveID"); }

bool isOwnBroadcast(const Value& record, const Value& session) {
    Value owner = app::dictionaryForKey(record, "User");
    // Compares the owner dictionary's UserID with the session's as signed integers.
    return app::longLongForKey(owner, "UserID") == app::longLongForKey(session, "UserID");
}

bool isLive(const Value& record) { return app::boolForKey(record, "bLive"); }

std::string pageTitle(const Value& record) { return app::stringForKey(record, "Title", "直播节目"); }

std::string coverAddress(const Value& record) { return app::AppServerBase() + app::stringForKey(record, "CoverURL"); }

namespace {

void setFlagAndCount(const Value& record, const char* flag, const char* count, bool on) {
    std::int64_t n = app::integerForKey(record, count);
    // Turning off at count 0 stays at 0; turning on at 2 gives 3. Flag and count are written
    // together.
    n = on ? n + 1 : std::max<std::int64_t>(n - 1, 0);
    record.set(flag, Value(on));
    record.set(count, Value(n));
}

}  // namespace

void applyPraise(const Value& record, bool on) { setFlagAndCount(record, "IsPraise", "PraiseCount", on); }
void applyFavorite(const Value& record, bool on) { setFlagAndCount(record, "IsFavorite", "FavoriteCount", on); }

}  // namespace live
