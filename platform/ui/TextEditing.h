#pragma once
// Editing text by UTF-16 ranges, shared by the text field and the text view.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ui/AttributedString.h"

namespace platform::ui::detail {

// The range clamped to the text (UTF-16 units), not splitting a surrogate pair.
TextRange clampRange(std::string_view utf8, TextRange r);
// The text with the range replaced.
std::string replaceRange(std::string_view utf8, TextRange r, std::string_view replacement);
// The range of the character (a whole surrogate pair) before the location.
TextRange characterBefore(std::string_view utf8, std::size_t location);
// One bullet per character (code point), as secure fields show their text.
std::string bullets(std::string_view utf8);
// The text split into characters (code points), for typing them one by one.
std::size_t nextCharacterLength(std::string_view utf8);
// The index in bullets() of a UTF-16 index of the text, and back.
std::size_t bulletIndex(std::string_view utf8, std::size_t location);
std::size_t indexOfBullet(std::string_view utf8, std::size_t bullet);

// The caret blinks on the clock: on for half of each second, counted from `since`
// (when editing last moved it, so it stays on while the user types).
constexpr double kCaretBlinkPeriod = 1.0;
bool caretIsOn(double since);
// Seconds until caretIsOn(since) next changes.
double caretFlipsIn(double since);
constexpr double kCaretWidth = 2;

}  // namespace platform::ui::detail
