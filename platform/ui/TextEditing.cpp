/*
 * Works on UTF-8 text by UTF-16 indices: each helper converts to UTF-16 so ranges count units as
 * the text field and view do, moves range edges so that a surrogate pair is never split, and
 * converts back. The bullet helpers map between UTF-16 indices and positions in the
 * one-bullet-per-code-point string by counting UTF-8 lead bytes. The caret helpers take the blink
 * phase from the monotonic clock.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

namespace platform::ui::detail {

namespace {
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
}  // namespace

TextRange clampRange(std::string_view utf8, TextRange r) {
    std::u16string u = text::toUtf16(utf8);
    // Both ends are clamped to the length; a start inside a pair moves back and an end inside one
    // moves forward, e.g. "a😀" (3 units) with {2, 0} becomes {1, 2}.
    std::size_t loc = std::min(r.location, u.size());
    std::size_t end = std::min(r.location + r.length, u.size());
    if (end < loc) end = loc;
    if (loc > 0 && loc < u.size() && isLowSurrogate(u[loc]) && isHighSurrogate(u[loc - 1])) --loc;
    if (end > 0 && end < u.size() && isLowSurrogate(u[end]) && isHighSurrogate(u[end - 1])) ++end;
    return {loc, end - loc};
}

std::string replaceRange(std::string_view utf8, TextRange r, std::string_view replacement) {
    // The range is clamped before the replacement.
    r = clampRange(utf8, r);
    std::u16string u = text::toUtf16(utf8);
    u.replace(r.location, r.length, text::toUtf16(replacement));
    return text::fromUtf16(u);
}

TextRange characterBefore(std::string_view utf8, std::size_t location) {
    std::u16string u = text::toUtf16(utf8);
    location = std::min(location, u.size());
    // E.g. "a😀": location 3 gives {1, 2}, location 1 gives {0, 1}, location 0 gives {0, 0}.
    if (location == 0) return {0, 0};
    if (location >= 2 && isLowSurrogate(u[location - 1]) && isHighSurrogate(u[location - 2])) return {location - 2, 2};
    return {location - 1, 1};
}

std::string bullets(std::string_view utf8) {
    std::string out;
    // Counts bytes that are not continuation bytes (10xxxxxx), so the 2-byte "é" gives one bullet.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) out += "\u2022";
    return out;
}

std::size_t nextCharacterLength(std::string_view utf8) {
    if (utf8.empty()) return 0;
    auto c = static_cast<unsigned char>(utf8[0]);
    // The lead byte fixes the length; a byte that cannot lead counts as 1, and the result never
    // passes the bytes left.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return std::min(n, utf8.size());
}

std::size_t bulletIndex(std::string_view utf8, std::size_t location) {
    std::size_t n = 0;
    // Takes the UTF-8 prefix of location UTF-16 units and counts its lead bytes, so a surrogate
    // pair (2 units) counts as one bullet.
    for (unsigned char c : text::utf16Substring(utf8, 0, location))
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t indexOfBullet(std::string_view utf8, std::size_t bullet) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < utf8.size() && bullet > 0;) {
        const std::size_t n = nextCharacterLength(utf8.substr(i));
        // A 4-byte sequence is a pair in UTF-16 and adds 2 units; a bullet count past the end
        // stops at the text's UTF-16 length.
        index += n == 4 ? 2 : 1;
        i += n;
        --bullet;
    }
    return index;
}

bool caretIsOn(double since) {
    const double elapsed = Clock::monotonicNow() - since;
    // On for the first half of each period; a since in the future counts as on. E.g. elapsed 1.3
    // has phase 0.3 and is on, 1.7 is off.
    return elapsed < 0 || std::fmod(elapsed, kCaretBlinkPeriod) < kCaretBlinkPeriod / 2;
}

double caretFlipsIn(double since) {
    const double elapsed = Clock::monotonicNow() - since;
    // E.g. elapsed 1.3 flips in 0.2 s, 1.7 in 0.3 s, and elapsed -0.4 in 0.9 s.
    if (elapsed < 0) return -elapsed + kCaretBlinkPeriod / 2;
    const double phase = std::fmod(elapsed, kCaretBlinkPeriod);
    return phase < kCaretBlinkPeriod / 2 ? kCaretBlinkPeriod / 2 - phase : kCaretBlinkPeriod - phase;
}

}  // namespace platform::ui::detail
