// UTF-8 <-> UTF-16 on ICU. Ill-formed input never fails: each bad sequence
// becomes U+FFFD, as the platform's string conversions do.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>

#include "platform/foundation/Text.h"
#include "platform/foundation/TextIcu.h"

namespace platform::text {

namespace {
constexpr UChar32 kReplacement = 0xFFFD;

// ICU takes int32_t lengths, so sizes above INT32_MAX are cut to INT32_MAX and only that prefix is
// passed on.
int32_t clampLength(std::size_t n) { return n > std::size_t(INT32_MAX) ? INT32_MAX : int32_t(n); }
}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int32_t srcLen = clampLength(utf8.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // With a null buffer and zero capacity, ICU only measures: it stores the UTF-16 unit count in
    // needed and reports U_BUFFER_OVERFLOW_ERROR, which is the expected outcome here; any other
    // failure gives an empty result.
    u_strFromUTF8WithSub(nullptr, 0, &needed, utf8.data(), srcLen, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::u16string out(std::size_t(needed), u'\0');
    // The status must be reset, because ICU functions return at once when handed a status that
    // already holds a failure.
    status = U_ZERO_ERROR;
    // The second pass fills exactly needed units into the buffer sized by the first pass.
    u_strFromUTF8WithSub(out.data(), needed, nullptr, utf8.data(), srcLen, kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    if (utf16.empty()) return {};
    const int32_t srcLen = clampLength(utf16.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, utf16.data(), srcLen, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string out(std::size_t(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, nullptr, utf16.data(), srcLen, kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return {};
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    if (utf8.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // Only the measuring pass runs, with no buffer: "é" (2 bytes) gives 1, and a 4-byte emoji
    // gives 2 units.
    u_strFromUTF8WithSub(nullptr, 0, &needed, utf8.data(), clampLength(utf8.size()), kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return 0;
    return std::size_t(needed);
}

std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length) {
    const std::u16string units = toUtf16(utf8);
    if (start >= units.size()) return {};
    // The end is chosen without computing start + length first, so a length such as SIZE_MAX
    // cannot overflow.
    std::size_t end = units.size() - start < length ? units.size() : start + length;
    // A half of a surrogate pair at either edge is dropped, never emitted alone.
    if (start < end && U16_IS_TRAIL(units[start]) && start > 0 && U16_IS_LEAD(units[start - 1])) ++start;
    // Trace for [a, lead, trail, b] with start 0 and length 2: end is 2, units[1] is a lead and
    // units[2] a trail, so end becomes 1 and only "a" is returned.
    if (start < end && U16_IS_LEAD(units[end - 1]) && end < units.size() && U16_IS_TRAIL(units[end])) --end;
    return fromUtf16(std::u16string_view(units).substr(start, end - start));
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t n = clampLength(bytes.size());
    // Input longer than INT32_MAX is rejected outright rather than checking only its clamped
    // prefix.
    if (std::size_t(n) != bytes.size()) return false;
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past one sequence and sets c negative when that sequence is ill-formed.
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string lowercase(std::string_view utf8) {
    icu::UnicodeString s = detail::toUnicode(utf8);
    // The root locale applies the default Unicode case mappings, with no language-specific rules.
    return detail::toUtf8(s.toLower(icu::Locale::getRoot()));
}

std::string uppercase(std::string_view utf8) {
    icu::UnicodeString s = detail::toUnicode(utf8);
    return detail::toUtf8(s.toUpper(icu::Locale::getRoot()));
}

namespace detail {

icu::UnicodeString toUnicode(std::string_view utf8) {
    // Because this goes through toUtf16, ill-formed bytes arrive in the UnicodeString as U+FFFD.
    const std::u16string units = toUtf16(utf8);
    return icu::UnicodeString(units.data(), clampLength(units.size()));
}

std::string toUtf8(const icu::UnicodeString& s) {
    return fromUtf16(std::u16string_view(s.getBuffer(), std::size_t(s.length())));
}

}  // namespace detail

}  // namespace platform::text
