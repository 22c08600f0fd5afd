/*
 * Turns the device's machine identifier into display text through a fixed table, escapes and
 * unescapes URL text through the platform's text functions, and tests two accelerometer readings
 * for a shake. Every member is static and the class cannot be constructed. No member keeps state
 * apart from the lookup table, which is built once on first use. uuid returns the fixed text
 * "uuid".
 */
#include "core/ProjectUtils.h"

#include <cmath>
#include <map>

#include "platform/foundation/Device.h"
#include "platform/foundation/Text.h"

namespace app {

namespace {

const std::map<std::string_view, std::string_view>& models() {
    // Both keys and values view string literals, which live for the whole program, so the views
    // held in the table stay valid. The map orders its keys by byte comparison.
    static const std::map<std::string_view, std::string_view> table = {
        {"i386", "iPhone Simulator"},
        {"x86_64", "iPhone Simulator"},
        {"Watch1,1", "Apple Watch (A1553)"},
        {"Watch1,2", "Apple Watch (A1554)"},
        {"AppleTV2,1", "Apple TV 2G (A1378)"},
        {"AppleTV3,1", "Apple TV 2G (A1427)"},
        {"AppleTV3,2", "Apple TV 2G (A1469)"},
        {"iPhone1,1", "iPhone (A1203)"},
        {"iPhone1,2", "iPhone 3G (A1241/A1324)"},
        {"iPhone2,1", "iPhone 3GS (A1303/A1325)"},
        {"iPhone3,1", "iPhone 4 (A1332)"},
        {"iPhone3,2", "iPhone 4 (A1332)"},
        {"iPhone3,3", "iPhone 4 (A1349)"},
        {"iPhone4,1", "iPhone 4s (A1387/A1431)"},
        {"iPhone5,1", "iPhone 5 (A1428)"},
        {"iPhone5,2", "iPhone 5 (A1429/A1442)"},
        {"iPhone5,3", "iPhone 5c (A1456/A1532)"},
        {"iPhone5,4", "iPhone 5c (A1507/A1516/A1526/A1529)"},
        {"iPhone6,1", "iPhone 5s (A1453/A1533)"},
        {"iPhone6,2", "iPhone 5s (A1457/A1518/A1528/A1530)"},
        {"iPhone7,2", "iPhone 6 (A1549/A1586)"},
        {"iPhone7,1", "iPhone 6+ (A1522/A1524)"},
        {"iPod1,1", "iPod touch (A1213)"},
        {"iPod2,1", "iPod touch 2G (A1288)"},
        {"iPod3,1", "iPod touch 3G (A1318)"},
        {"iPod4,1", "iPod touch 4G (A1367)"},
        {"iPod5,1", "iPod touch 5G (1421/A1509)"},
        {"iPad1,1", "iPad (A1219/A1337)"},
        {"iPad2,1", "iPad 2 (A1395)"},
        {"iPad2,2", "iPad 2 (A1396)"},
        {"iPad2,3", "iPad 2 (A1397)"},
        {"iPad2,4", "iPad 2 (A1395)"},
        {"iPad2,5", "iPad mini (A1432)"},
        {"iPad2,6", "iPad mini (A1454)"},
        {"iPad2,7", "iPad mini (A1455)"},
        {"iPad3,1", "iPad 3 (A1416)"},
        {"iPad3,2", "iPad 3 (A1403)"},
        {"iPad3,3", "iPad 3 (A1430)"},
        {"iPad3,4", "iPad 4 (A1458)"},
        {"iPad3,5", "iPad 4 (A1459)"},
        {"iPad3,6", "iPad 4 (A1460)"},
        {"iPad4,1", "iPad Air (A1474)"},
        {"iPad4,2", "iPad Air (A1475)"},
        {"iPad4,3", "iPad Air (A1476)"},
        {"iPad4,4", "iPad mimi 2 (A1489)"},
        {"iPad4,5", "iPad mimi 2 (A1490)"},
        {"iPad4,6", "iPad mimi 2 (A1491)"},
        {"iPad4,7", "iPad mimi 3 (A1599)"},
        {"iPad4,8", "iPad mimi 3 (A1600)"},
        {"iPad4,9", "iPad mimi 3 (A1601)"},
        {"iPad5,3", "iPad Air (A1566)"},
        {"iPad5,4", "iPad Air (A1567)"},
    };
    return table;
}

}  // namespace

std::string ProjectUtils::hardwareType() { return hardwareType(platform::device::info().model); }

std::string ProjectUtils::hardwareType(std::string_view machine) {
    const auto& table = models();
    // The lookup is exact and case-sensitive: "iphone1,1" is not found, so it comes back unchanged
    // like any unknown identifier.
    auto it = table.find(machine);
    return std::string(it == table.end() ? machine : it->second);
}

std::string ProjectUtils::encodeToPercentEscapeString(std::string_view text) {
    // What a URL never allows plus the delimiters "!*'();:@&=+$,/?%#[]" leaves
    // only the unreserved characters: a component's escaping.
    return platform::text::percentEncodeComponent(text);
}

std::optional<std::string> ProjectUtils::decodeFromPercentEscapeString(std::string_view text) {
    // Plus signs become spaces before decoding, so a literal plus must arrive as %2B: "a+b%2B"
    // gives "a b+". Decoding first would turn that %2B into a space as well.
    std::string plus(text);
    for (char& c : plus)
        if (c == '+') c = ' ';
    return platform::text::percentDecode(plus);
}

bool ProjectUtils::accelerationIsShaked(const Acceleration& first, const Acceleration& second, double threshold) {
    // A difference exactly equal to the threshold does not count, and a NaN difference compares
    // false. For example, first (0,0,0) and second (0.5,0.5,0.1) with a threshold of 0.4 flag x
    // and y, so they count as a shake. A second reading of (0.5,0,0) flags only x, so it does not.
    const bool x = std::fabs(first.x - second.x) > threshold;
    const bool y = std::fabs(first.y - second.y) > threshold;
    const bool z = std::fabs(first.z - second.z) > threshold;
    return (x && y) || (y && z) || (x && z);
}

std::string ProjectUtils::uuid() { return "uuid"; }

}  // namespace app
