#pragma once
// Checks of what a user types, each a regular expression or a character-class
// count. A nil text (nullopt) fails every check unless noted. Lengths count
// UTF-16 code units.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

using OptionalText = std::optional<std::string_view>;

// The count of [a-zA-Z] / [a-zA-Z0-9] / [0-9] matches equals the length (so
// empty text passes).
bool checkIfAlphabetical(OptionalText text);
bool checkIfAlphaNumeric(OptionalText text);
bool checkNumeric(OptionalText text);
// The rest pass on exactly one match.
bool checkIfUsername(OptionalText text);
bool checkIfMobile(OptionalText text);
// A letter-led name at the very start or "1" and ten digits at the very end,
// exactly one of them ("abc!" passes: the server checks names itself).
bool checkIfUsernameOrMobile(OptionalText text);
bool checkIfEmailId(OptionalText text);
bool checkIfShorthandURL(OptionalText text);
bool checkPostCodeUK(OptionalText text);
// The given expression, case-insensitive.
bool checkIfRegex(OptionalText text, std::string_view pattern);
// "^.{location,length}$"; location 0 and length 0 accepts anything. nil is
// taken as empty text.
bool checkIfInRange(OptionalText text, std::size_t location, std::size_t length);
// The first link found anywhere in the text has a scheme other than "mailto"
// and "ftp".
bool checkIfURL(OptionalText text);

bool isNotEqualToString(std::string_view text, std::string_view other);
// An empty other text is never found.
bool containsString(std::string_view text, std::string_view other);
// The text between the first start and the first end after it; nothing when
// either is missing (or empty).
std::optional<std::string> stringBetweenString(std::string_view text, std::string_view start, std::string_view end);

}  // namespace app
