/*
 * Each check compiles its expression once, in a function-local static, and judges the result by
 * one of two rules: countIsLength for the single-character classes and exactlyOne for the anchored
 * patterns. checkIfRegex and checkIfInRange build their expression on every call. The last three
 * helpers are plain text comparisons that use no expression.
 */
#include "core/NSStringValidatorRules.h"

#include <string>

#include "platform/foundation/Text.h"

namespace app {

using platform::text::Regex;

namespace {

// Used by the anchored checks other than the postcode and range checks; the postcode expression
// spells out both cases itself.
constexpr Regex::Options kCaseInsensitive{.caseInsensitive = true};

// Each match covers one character, so the count reaches the UTF-16 length only when no unit falls
// outside the class: "ab1" gives 2 matches against a length of 3 in checkIfAlphabetical.
bool countIsLength(const Regex& re, OptionalText text) {
    return text && re.numberOfMatches(*text) == platform::text::utf16Length(*text);
}

bool exactlyOne(const Regex& re, OptionalText text) { return text && re.numberOfMatches(*text) == 1; }

}  // namespace

bool checkIfAlphabetical(OptionalText text) {
    static const Regex re("[a-zA-Z]");
    return countIsLength(re, text);
}

bool checkIfAlphaNumeric(OptionalText text) {
    static const Regex re("[a-zA-Z0-9]");
    return countIsLength(re, text);
}

bool checkNumeric(OptionalText text) {
    static const Regex re("[0-9]");
    return countIsLength(re, text);
}

bool checkIfUsername(OptionalText text) {
    static const Regex re("^[a-zA-Z][a-zA-Z0-9]*$", kCaseInsensitive);
    return exactlyOne(re, text);
}

bool checkIfMobile(OptionalText text) {
    static const Regex re(R"(^1(\d{10})$)", kCaseInsensitive);
    return exactlyOne(re, text);
}

bool checkIfUsernameOrMobile(OptionalText text) {
    static const Regex re(R"(^([a-zA-Z][a-zA-Z0-9]*)|(1(\d{10}))$)", kCaseInsensitive);
    return exactlyOne(re, text);
}

bool checkIfEmailId(OptionalText text) {
    static const Regex re(R"(^[+\w\.\-']+@[a-zA-Z0-9-]+(\.[a-zA-Z]{2,})+$)", kCaseInsensitive);
    return exactlyOne(re, text);
}

bool checkIfShorthandURL(OptionalText text) {
    static const Regex re(R"(^((https?)://)?[a-z0-9-]+(\.[a-z0-9-]+)+([/?].*)?$)", kCaseInsensitive);
    return exactlyOne(re, text);
}

bool checkPostCodeUK(OptionalText text) {
    static const Regex re(
        R"(^([A-PR-UWYZa-pr-uwyz]([0-9]{1,2}|([A-HK-Ya-hk-y][0-9]|[A-HK-Ya-hk-y][0-9]([0-9]|[ABEHMNPRV-Yabehmnprv-y]))|[0-9][A-HJKS-UWa-hjks-uw])\ {0,1}[0-9][ABD-HJLNP-UW-Zabd-hjlnp-uw-z]{2}|([Gg][Ii][Rr]\ 0[Aa][Aa])|([Ss][Aa][Nn]\ {0,1}[Tt][Aa]1)|([Bb][Ff][Pp][Oo]\ {0,1}([Cc]\/[Oo]\ )?[0-9]{1,4})|(([Aa][Ss][Cc][Nn]|[Bb][Bb][Nn][Dd]|[BFSbfs][Ii][Qq][Qq]|[Pp][Cc][Rr][Nn]|[Ss][Tt][Hh][Ll]|[Tt][Dd][Cc][Uu]|[Tt][Kk][Cc][Aa])\ {0,1}1[Zz][Zz]))$)");
    return exactlyOne(re, text);
}

bool checkIfRegex(OptionalText text, std::string_view pattern) {
    return exactlyOne(Regex(pattern, kCaseInsensitive), text);
}

bool checkIfInRange(OptionalText text, std::size_t location, std::size_t length) {
    // This test runs before any expression is built, so every text passes here, nil included.
    if (location == 0 && length == 0) return true;
    // A location of 3 and a length of 5 build "^.{3,5}$", which accepts 3 to 5 characters.
    const Regex re("^.{" + std::to_string(location) + "," + std::to_string(length) + "}$");
    return exactlyOne(re, text.value_or(std::string_view()));
}

bool checkIfURL(OptionalText text) {
    if (!text) return false;
    const auto link = platform::text::firstLink(*text);
    if (!link) return false;
    // The scheme as the link writes it, compared case-sensitively: "FTP://" is not "ftp".
    const std::string_view url = link->url;
    // When the url has no colon, find gives npos and the whole url is taken as the scheme.
    const std::string_view scheme = url.substr(0, url.find(':'));
    return scheme != "mailto" && scheme != "ftp";
}

bool isNotEqualToString(std::string_view text, std::string_view other) { return text != other; }

bool containsString(std::string_view text, std::string_view other) {
    // find would report an empty text at position 0, so the empty case is ruled out first.
    return !other.empty() && text.find(other) != std::string_view::npos;
}

std::optional<std::string> stringBetweenString(std::string_view text, std::string_view start, std::string_view end) {
    if (start.empty() || end.empty()) return std::nullopt;
    const std::size_t s = text.find(start);
    if (s == std::string_view::npos) return std::nullopt;
    const std::size_t from = s + start.size();
    // The end is searched for only from just after the start: in "a]b[c]d" with "[" and "]", s is
    // 3, from is 4 and e is 5, giving "c".
    const std::size_t e = text.find(end, from);
    if (e == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(from, e - from));
}

}  // namespace app
