#pragma once
// Device model text, URL percent escaping, the shake test and the device
// identifier text sent at sign-in and sign-out.

#include <optional>
#include <string>
#include <string_view>

namespace app {

class ProjectUtils {
public:
    ProjectUtils() = delete;

    struct Acceleration {
        double x = 0, y = 0, z = 0;
    };

    // Display text of this machine's identifier (platform::device::info().model); the
    // identifier itself when it is not a known model.
    static std::string hardwareType();
    static std::string hardwareType(std::string_view machine);
    // UTF-8 percent escaping that also escapes "!*'();:@&=+$,/?%#[]": only
    // A-Z a-z 0-9 - . _ ~ stay as they are. Hex digits upper case.
    static std::string encodeToPercentEscapeString(std::string_view text);
    // "+" becomes a space, then %XX escapes are decoded; nothing when they do
    // not form UTF-8.
    static std::optional<std::string> decodeFromPercentEscapeString(std::string_view text);
    // true when at least two of the three axes changed by strictly more than the
    // threshold.
    static bool accelerationIsShaked(const Acceleration& first, const Acceleration& second, double threshold);
    // The constant device identifier text.
    static std::string uuid();
};

}  // namespace app
