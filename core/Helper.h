#pragma once
// Tests over the signed-in session and the countdown text of a broadcast tile.
// The session dictionary is passed in by the caller. Main thread only.

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace app {

class Helper {
public:
    Helper() = delete;

    // YES only when the session's Permissions is a dictionary whose value for
    // the code is exactly the text "Y".
    static bool isEnable(const platform::Value& session, std::string_view code);
    // YES when an entry of the session's ClassIDs has the identifier's integer
    // value (numbers and decimal texts alike).
    static bool isMyClass(const platform::Value& session, const platform::Value& classID);
    // The countdown of a broadcast from its BeginTime and EndTime texts:
    // "距离直播还有%d天", "距直播还有%02d小时%02d分", "直播中..." or "直播录像".
    static std::string fromTheRemainingTimeNow(std::string_view beginTime, std::string_view endTime);
};

}  // namespace app
