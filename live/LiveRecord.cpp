#include "live/LiveRecord.h"

#include <algorithm>

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"

namespace live {

using platform::Value;

std::uint64_t liveID(const Value& record) { return app::unsignedLongLongForKey(record, "LiveID"); }

bool isOwnBroadcast(const Value& record, const Value& session) {
    Value owner = app::dictionaryForKey(record, "User");
    return app::longLongForKey(owner, "UserID") == app::longLongForKey(session, "UserID");
}

bool isLive(const Value& record) { return app::boolForKey(record, "bLive"); }

std::string pageTitle(const Value& record) { return app::stringForKey(record, "Title", "直播节目"); }

std::string coverAddress(const Value& record) { return app::AppServerBase() + app::stringForKey(record, "CoverURL"); }

namespace {

void setFlagAndCount(const Value& record, const char* flag, const char* count, bool on) {
    std::int64_t n = app::integerForKey(record, count);
    n = on ? n + 1 : std::max<std::int64_t>(n - 1, 0);
    record.set(flag, Value(on));
    record.set(count, Value(n));
}

}  // namespace

void applyPraise(const Value& record, bool on) { setFlagAndCount(record, "IsPraise", "PraiseCount", on); }
void applyFavorite(const Value& record, bool on) { setFlagAndCount(record, "IsFavorite", "FavoriteCount", on); }

void applyPublicShare(const Value& record) {
    record.set("PublicShareCount", Value(app::integerForKey(record, "PublicShareCount") + 1));
}

std::string cutCharacters(const std::string& text, std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Four UTF-8 bytes are a code point beyond the 16-bit plane: a surrogate pair.
        const std::size_t need = bytes == 4 ? 2 : 1;
        if (units + need > maxUnits) return text.substr(0, i);
        units += need;
        i += bytes;
    }
    return text;
}

}  // namespace live
