#include "core/Helper.h"

#include <cstdint>
#include <optional>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

namespace app {
namespace {

using platform::Value;

constexpr double kDay = 86400;

// The integer value of a number or a decimal text, read as the record getters
// read it; nothing for anything else.
std::optional<std::int64_t> integerValue(const Value& v) {
    if (!v.isNumber() && !v.isString()) return std::nullopt;
    return integerForKey(Value::dictionary({{"ID", v}}), "ID");
}

// Seconds from now until the time of the text, 0 when it does not parse.
double secondsUntil(std::string_view time) {
    auto date = CommonHelper::dateFromString(time);
    return date ? date->seconds - platform::Clock::wallNow().seconds : 0;
}

}  // namespace

bool Helper::isEnable(const Value& session, std::string_view code) {
    Value permissions = session.get("Permissions");
    if (!permissions.isDictionary()) return false;
    Value granted = permissions.get(code);
    return granted.isString() && granted.string() == "Y";
}

bool Helper::isMyClass(const Value& session, const Value& classID) {
    auto wanted = integerValue(classID);
    if (!wanted) return false;
    Value ids = session.get("ClassIDs");
    if (!ids.isArray()) return false;
    for (std::size_t i = 0; i < ids.count(); ++i) {
        if (integerValue(ids.at(i)) == wanted) return true;
    }
    return false;
}

std::string Helper::fromTheRemainingTimeNow(std::string_view beginTime, std::string_view endTime) {
    double s = secondsUntil(beginTime);
    if (s <= 0) return secondsUntil(endTime) > 0 ? "直播中..." : "直播录像";
    auto whole = static_cast<long long>(s);
    if (s >= kDay) return platform::stringWithFormat("距离直播还有%d天", {whole / static_cast<long long>(kDay)});
    long long hours = whole / 3600, minutes = whole % 3600 / 60;
    if (hours == 0 && minutes == 0) return "直播中...";
    return platform::stringWithFormat("距直播还有%02d小时%02d分", {hours, minutes});
}

}  // namespace app
