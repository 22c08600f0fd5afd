/*
 * Typed getters over a dictionary Value. Each one converts a number or a text to the asked type,
 * and anything else gives 0, false, "" or an empty container. Integer texts go through one
 * saturating decimal parser: the 32-bit range serves the narrow types and the 64-bit range the
 * wide ones. Narrow results then keep only their low bits.
 */
#include "core/NSDictionaryHelper.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace app {

using platform::Value;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading white space and an optional sign; returns true for "-".
bool skipSpaceAndSign(std::string_view s, std::size_t& i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    // Only one sign is consumed, so "--5" reads 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    return negative;
}

// Decimal digits up to the first other character, saturating at [lo, hi].
std::int64_t parseSaturating(std::string_view s, std::int64_t lo, std::int64_t hi) {
    std::size_t i = 0;
    const bool negative = skipSpaceAndSign(s, i);
    // Accumulate the magnitude; stop growing once it is past both limits.
    const std::uint64_t cap = std::uint64_t(hi) + 1;  // |lo| for two's complement ranges
    std::uint64_t mag = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (mag > cap) continue;
        const std::uint64_t d = std::uint64_t(s[i] - '0');
        // When mag * 10 + d would pass the uint64 maximum, mag jumps to cap + 1 instead of
        // wrapping.
        mag = mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10 ? cap + 1 : mag * 10 + d;
        if (mag > cap) mag = cap + 1;
    }
    // With the 32-bit range, "99999999999" gives 2147483647 and "-99999999999" gives -2147483648.
    if (negative) return mag >= cap ? lo : -std::int64_t(mag);
    return mag > std::uint64_t(hi) ? hi : std::int64_t(mag);
}

std::int64_t parse32(std::string_view s) {
    return parseSaturating(s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

std::int64_t parse64(std::string_view s) {
    return parseSaturating(s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

// Sign, digits, an optional fraction and an optional exponent; 0 without digits.
double parseDouble(std::string_view s) {
    std::size_t i = 0;
    const bool negative = skipSpaceAndSign(s, i);
    const std::size_t start = i;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
    }
    // ".", "-" and "abc" have no digits and read 0; "12abc" reads 12 because only the leading part
    // is parsed.
    if (!digits) return 0;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
        // An exponent counts only with at least one digit; otherwise i stays before the 'e' and
        // from_chars never sees it.
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            i = j;
        } else {
            negativeExponent = false;  // "1e" reads as 1
        }
    }
    double v = 0;
    // The sign was consumed earlier, so from_chars reads only the unsigned part from start to i,
    // and the sign is applied afterwards.
    auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + i, v, std::chars_format::general);
    (void)ptr;
    // "1e400" reads infinity and "1e-400" reads 0.
    if (ec == std::errc::result_out_of_range) v = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -v : v;
}

// The bits a C cast to a narrower integer keeps.
std::uint64_t numberBits(const Value& v) {
    // Negative numbers and integers go through int64, so -1 keeps all its bits set:
    // unsignedCharForKey then gives 255 and charForKey gives -1.
    if (v.type() == Value::Type::Double && v.doubleValue() >= 0) return v.uint64Value();
    return std::uint64_t(v.int64Value());
}

// The 32-bit parse of a text or the low bits of a number; 0 otherwise.
std::uint64_t bits32(const Value& v) {
    if (v.isNumber()) return numberBits(v);
    // A text is clamped to the 32-bit range and then narrowed, so charForKey of "300" keeps 300 &
    // 0xFF = 44.
    if (v.isString()) return std::uint64_t(parse32(v.string()));
    return 0;
}

std::string numberText(const Value& v) {
    if (v.isBool()) return v.boolValue() ? "1" : "0";
    return v.description();
}

}  // namespace

std::string stringForKey(const Value& dict, std::string_view key) { return stringForKey(dict, key, ""); }

std::string stringForKey(const Value& dict, std::string_view key, std::string_view defaultString) {
    const Value v = dict.get(key);
    if (v.isString()) return v.string().empty() ? std::string(defaultString) : v.string();
    if (v.isNumber()) return numberText(v);
    return std::string(defaultString);
}

Value arrayForKey(const Value& dict, std::string_view key) {
    Value v = dict.get(key);
    return v.isArray() ? v : Value::array(false);
}

Value mutableArrayForKey(const Value& dict, std::string_view key) {
    Value v = dict.get(key);
    // An array that is present but cannot be changed is not reused; the result is then a new empty
    // changeable array.
    return v.isArray() && v.isChangeable() ? v : Value::array(true);
}

Value dictionaryForKey(const Value& dict, std::string_view key) {
    Value v = dict.get(key);
    return v.isDictionary() ? v : Value::dictionary(false);
}

Value mutableDictionaryForKey(const Value& dict, std::string_view key) {
    Value v = dict.get(key);
    return v.isDictionary() && v.isChangeable() ? v : Value::dictionary(true);
}

std::int64_t integerForKey(const Value& dict, std::string_view key) {
    const Value v = dict.get(key);
    if (v.isNumber()) return v.int64Value();
    // A text saturates at the 64-bit limits, while a number goes straight through int64Value.
    if (v.isString()) return parse64(v.string());
    return 0;
}

std::uint64_t unsignedIntegerForKey(const Value& dict, std::string_view key) {
    const Value v = dict.get(key);
    if (v.isNumber()) return v.uint64Value();
    // A negative text wraps: "-1" gives 18446744073709551615.
    if (v.isString()) return std::uint64_t(parse64(v.string()));
    return 0;
}

std::int8_t charForKey(const Value& dict, std::string_view key) {
    return std::int8_t(std::uint8_t(bits32(dict.get(key))));
}

std::uint8_t unsignedCharForKey(const Value& dict, std::string_view key) { return std::uint8_t(bits32(dict.get(key))); }

std::int16_t shortForKey(const Value& dict, std::string_view key) {
    return std::int16_t(std::uint16_t(bits32(dict.get(key))));
}

std::uint16_t unsignedShortForKey(const Value& dict, std::string_view key) {
    return std::uint16_t(bits32(dict.get(key)));
}

std::int32_t intForKey(const Value& dict, std::string_view key) {
    return std::int32_t(std::uint32_t(bits32(dict.get(key))));
}

std::uint32_t unsignedIntForKey(const Value& dict, std::string_view key) {
    return std::uint32_t(bits32(dict.get(key)));
}

std::int64_t longForKey(const Value& dict, std::string_view key) { return integerForKey(dict, key); }

std::uint64_t unsignedLongForKey(const Value& dict, std::string_view key) { return unsignedIntegerForKey(dict, key); }

long long longLongForKey(const Value& dict, std::string_view key) { return integerForKey(dict, key); }

unsigned long long unsignedLongLongForKey(const Value& dict, std::string_view key) {
    return unsignedIntegerForKey(dict, key);
}

float floatForKey(const Value& dict, std::string_view key) { return float(doubleForKey(dict, key)); }

double doubleForKey(const Value& dict, std::string_view key) {
    const Value v = dict.get(key);
    if (v.isNumber()) return v.doubleValue();
    if (v.isString()) return parseDouble(v.string());
    return 0;
}

double CGFloatForKey(const Value& dict, std::string_view key) { return doubleForKey(dict, key); }

bool boolForKey(const Value& dict, std::string_view key) {
    const Value v = dict.get(key);
    // A double is tested by its real value, so 0.5 counts as true.
    if (v.isNumber()) return v.type() == Value::Type::Double ? v.doubleValue() != 0 : v.uint64Value() != 0;
    if (!v.isString()) return false;
    const std::string& s = v.string();
    std::size_t i = 0;
    // The sign is skipped and ignored, so "-1" is true.
    skipSpaceAndSign(s, i);
    while (i < s.size() && s[i] == '0') ++i;
    if (i == s.size()) return false;
    const char c = s[i];
    // The first character after any leading zeros decides: "007" and "yes" are true, while "00",
    // "0.5" and "no" are false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool validateNullValue(const Value& value) { return !value.isNil(); }

}  // namespace app
