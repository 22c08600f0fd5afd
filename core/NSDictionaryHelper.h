#pragma once
// Typed getters over server replies and the session that never fail: a missing
// key or a JSON null gives the type's default, numbers and texts convert into
// each other, and a container getter always gives a container.
//
// Every getter takes the record first; on a record that is not a dictionary it
// gives its default. A new container made for a missing value is never stored
// back into the record.
//
// Texts convert with a decimal parse: leading white space, an optional sign,
// digits up to the first other character (none gives 0). The 32-bit parse
// saturates at the 32-bit limits and the narrower getters keep its low 8 or 16
// bits; the 64-bit parse saturates at the 64-bit limits and the unsigned getters
// take its result as unsigned ("-1" gives the largest value). Numbers convert as
// the platform's number conversions: doubles truncate toward zero, booleans are
// 0 or 1.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace app {

// Text of the value: a text when not empty, a number's decimal text (booleans
// "1" / "0"); "" (or the default) otherwise.
std::string stringForKey(const platform::Value& dict, std::string_view key);
std::string stringForKey(const platform::Value& dict, std::string_view key, std::string_view defaultString);

// The stored list / dictionary itself (shared, changes are seen by the record),
// else a new empty one. The mutable forms answer the stored container only when
// it is changeable, else a new empty changeable one.
platform::Value arrayForKey(const platform::Value& dict, std::string_view key);
platform::Value mutableArrayForKey(const platform::Value& dict, std::string_view key);
platform::Value dictionaryForKey(const platform::Value& dict, std::string_view key);
platform::Value mutableDictionaryForKey(const platform::Value& dict, std::string_view key);

std::int64_t integerForKey(const platform::Value& dict, std::string_view key);
std::uint64_t unsignedIntegerForKey(const platform::Value& dict, std::string_view key);
std::int8_t charForKey(const platform::Value& dict, std::string_view key);
std::uint8_t unsignedCharForKey(const platform::Value& dict, std::string_view key);
std::int16_t shortForKey(const platform::Value& dict, std::string_view key);
std::uint16_t unsignedShortForKey(const platform::Value& dict, std::string_view key);
std::int32_t intForKey(const platform::Value& dict, std::string_view key);
std::uint32_t unsignedIntForKey(const platform::Value& dict, std::string_view key);
std::int64_t longForKey(const platform::Value& dict, std::string_view key);
std::uint64_t unsignedLongForKey(const platform::Value& dict, std::string_view key);
long long longLongForKey(const platform::Value& dict, std::string_view key);
unsigned long long unsignedLongLongForKey(const platform::Value& dict, std::string_view key);
float floatForKey(const platform::Value& dict, std::string_view key);
double doubleForKey(const platform::Value& dict, std::string_view key);
double CGFloatForKey(const platform::Value& dict, std::string_view key);

// A number: non-zero. A text: after spaces, an optional sign and zeros, starts
// with "Y", "y", "T", "t" or a digit 1 to 9. Anything else: false.
bool boolForKey(const platform::Value& dict, std::string_view key);

// false for an absent value or the JSON null, true for anything else.
bool validateNullValue(const platform::Value& value);

}  // namespace app
