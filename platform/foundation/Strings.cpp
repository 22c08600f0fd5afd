/*
 * Provides byte-wise ASCII helpers: only A-Z and a-z are ever changed, so UTF-8 bytes (0x80 and
 * above) pass through untouched. trimmed() and split() return views into the caller's text, which
 * must outlive them.
 */
#include "platform/foundation/Strings.h"

#include <limits>

namespace platform::strings {

namespace {
constexpr char lowerOf(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char upperOf(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// White space here means the space character plus tab, newline, vertical tab, form feed and
// carriage return (0x09 to 0x0D).
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lowerOf(c);
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = upperOf(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerOf(a[i]) != lowerOf(b[i])) return false;
    return true;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// An empty text gives one empty field, and a trailing separator adds an empty last field: "a;"
// gives "a" and "".
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = s.find(separator, start);
        if (end == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

long long integerValue(std::string_view s) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long n = 0;
    // Parsing stops at the first non-digit: "12ab" gives 12, and "abc" or a bare sign gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        // This checks n*10+digit > kMax without overflowing: with n = kMax/10 and digit 8, it
        // trips and returns kMax, or the minimum when the sign is negative.
        if (n > (kMax - digit) / 10) return negative ? std::numeric_limits<long long>::min() : kMax;
        n = n * 10 + digit;
    }
    return negative ? -n : n;
}

}  // namespace platform::strings
