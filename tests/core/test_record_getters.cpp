/*
 * Drives every typed getter over a record dictionary through one table, then checks getters on
 * records that are not dictionaries, how the container getters choose between the stored container
 * and a new one, and validateNullValue. Each table row stores one value under "k" and lists what
 * each getter width must answer, so every row reads as a conversion rule.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/NSDictionaryHelper.h"

using namespace app;
using platform::Value;

namespace {

// Limits named for the rows that expect wrapping or saturation.
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();

// i64 serves the three signed 64-bit getters, u64 the three unsigned ones, and d the double and
// CGFloat getters and, narrowed to float, floatForKey.
struct GetterCase {
    const char* name;
    Value value;  // stored under "k"; absent means the key is missing
    std::int64_t i64;
    std::uint64_t u64;
    std::int8_t c;
    std::uint8_t uc;
    std::int16_t s;
    std::uint16_t us;
    std::int32_t i;
    std::uint32_t ui;
    double d;
    bool b;
    // What stringForKey answers without a default; with one, an empty answer is replaced by it.
    std::string str;
};

// Numbers truncate toward zero (3.9 gives 3, 0.5 gives 0) and booleans act as 1 and 0; text is
// read from its leading digits after spaces and a sign (" \t+0005" gives 5, "42abc" gives 42,
// "0x1F" stops at x), and any kind other than number, text or boolean, null included, answers
// zero, false and an empty string.
const GetterCase kGetterCases[] = {
    {"number 12", 12, 12, 12, 12, 12, 12, 12, 12, 12, 12.0, true, "12"},
    {"number -1", -1, -1, kU64Max, -1, 255, -1, 65535, -1, kU32Max, -1.0, true, "-1"},
    {"number 3.9", 3.9, 3, 3, 3, 3, 3, 3, 3, 3, 3.9, true, "3.9"},
    {"number 300", 300, 300, 300, 44, 44, 300, 300, 300, 300, 300.0, true, "300"},
    {"number 5e9", 5000000000LL, 5000000000LL, 5000000000ULL, 0, 0, -3584, 61952, 705032704, 705032704u, 5e9, true,
     "5000000000"},
    {"number 0.5", 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, true, "0.5"},
    {"boolean yes", true, 1, 1, 1, 1, 1, 1, 1, 1, 1.0, true, "1"},
    {"boolean no", false, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, "0"},
    {"text 42abc", "42abc", 42, 42, 42, 42, 42, 42, 42, 42, 42.0, true, "42abc"},
    {"text abc", "abc", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, "abc"},
    {"text -1", "-1", -1, kU64Max, -1, 255, -1, 65535, -1, kU32Max, -1.0, true, "-1"},
    {"text 300", "300", 300, 300, 44, 44, 300, 300, 300, 300, 300.0, true, "300"},
    {"text spaces sign zeros", " \t+0005", 5, 5, 5, 5, 5, 5, 5, 5, 5.0, true, " \t+0005"},
    {"text 3000000000 saturates at 32 bits", "3000000000", 3000000000LL, 3000000000ULL, -1, 255, -1, 65535, kI32Max,
     std::uint32_t(kI32Max), 3e9, true, "3000000000"},
    {"text -99999999999", "-99999999999", -99999999999LL, 18446743973709551617ULL, 0, 0, 0, 0, kI32Min, 0x80000000u,
     -99999999999.0, true, "-99999999999"},
    {"text 20 nines saturates at 64 bits", "99999999999999999999", kI64Max, std::uint64_t(kI64Max), -1, 255, -1, 65535,
     kI32Max, std::uint32_t(kI32Max), 1e20, true, "99999999999999999999"},
    {"text float with exponent", " -2.5e2x", -2, std::uint64_t(-2), -2, 254, -2, 65534, -2, std::uint32_t(-2), -250.0,
     true, " -2.5e2x"},
    {"text 0x1F", "0x1F", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, "0x1F"},
    {"text Y", "Y", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, true, "Y"},
    {"text true", "true", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, true, "true"},
    {"text N", "N", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, "N"},
    {"text -00Y", "-00Y", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, true, "-00Y"},
    {"text 000", "000", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, "000"},
    {"empty text", "", 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
    {"json null", Value::null(), 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
    {"missing key", Value(), 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
    {"list", Value::array({1, 2}), 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
    {"dictionary", Value::dictionary({{"a", 1}}), 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
    {"data", Value(platform::Bytes{1, 2}), 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
    {"date", Value(platform::Date{100}), 0, 0, 0, 0, 0, 0, 0, 0, 0.0, false, ""},
};

}  // namespace

TEST(RecordGetters, EveryScalarGetterOverEveryKindOfValue) {
    for (const GetterCase& c : kGetterCases) {
        SCOPED_TRACE(c.name);
        // A new dictionary per row keeps each case apart from the previous row's value.
        const Value dict = Value::dictionary();
        dict.set("k", c.value);
        EXPECT_EQ(integerForKey(dict, "k"), c.i64);
        EXPECT_EQ(longForKey(dict, "k"), c.i64);
        EXPECT_EQ(longLongForKey(dict, "k"), c.i64);
        // Unsigned getters reinterpret negatives, so -1 gives 2^64−1 and text -99999999999 wraps
        // to 18446743973709551617; text beyond the signed 64-bit range saturates at its maximum
        // for both signednesses.
        EXPECT_EQ(unsignedIntegerForKey(dict, "k"), c.u64);
        EXPECT_EQ(unsignedLongForKey(dict, "k"), c.u64);
        EXPECT_EQ(unsignedLongLongForKey(dict, "k"), c.u64);
        // Narrow getters keep the low bits: number 300 gives 44 in 8 bits, and number 5e9 gives
        // 705032704 in 32 bits, 61952 or -3584 in 16 and 0 in 8. Text is first saturated to 32
        // bits, so "3000000000" becomes 2147483647, whose low bits read -1, 255 and 65535, and
        // "-99999999999" becomes the 32-bit minimum, whose low 16 bits are zero.
        EXPECT_EQ(charForKey(dict, "k"), c.c);
        EXPECT_EQ(unsignedCharForKey(dict, "k"), c.uc);
        EXPECT_EQ(shortForKey(dict, "k"), c.s);
        EXPECT_EQ(unsignedShortForKey(dict, "k"), c.us);
        EXPECT_EQ(intForKey(dict, "k"), c.i);
        // On text this shares the signed 32-bit saturation, giving 2147483647 and 0x80000000
        // rather than wrapping.
        EXPECT_EQ(unsignedIntForKey(dict, "k"), c.ui);
        // Doubles keep fractions and read an exponent, so " -2.5e2x" gives -250 while the integer
        // getters stop at the point and give -2.
        EXPECT_DOUBLE_EQ(doubleForKey(dict, "k"), c.d);
        EXPECT_DOUBLE_EQ(CGFloatForKey(dict, "k"), c.d);
        EXPECT_FLOAT_EQ(floatForKey(dict, "k"), float(c.d));
        // On text, after spaces, a sign and leading zeros, the next character decides: a nonzero
        // digit or a letter such as Y or t gives true, while "000" runs out and "0x1F" stops at x,
        // giving false.
        EXPECT_EQ(boolForKey(dict, "k"), c.b);
        // Numbers come back as plain text, 3.9 as "3.9" and 5e9 as "5000000000", booleans as "1"
        // and "0", and text unchanged.
        EXPECT_EQ(stringForKey(dict, "k"), c.str);
        EXPECT_EQ(stringForKey(dict, "k", "dflt"), c.str.empty() ? "dflt" : c.str);
    }
}

TEST(RecordGetters, ARecordThatIsNotADictionaryGivesDefaults) {
    // Each of these records answers defaults: zero, false, the given default text, and still a
    // usable list or a changeable dictionary from the container getters.
    for (const Value& notDict : {Value(), Value::null(), Value("k"), Value::array({Value("k")}), Value(7)}) {
        EXPECT_EQ(intForKey(notDict, "k"), 0);
        EXPECT_EQ(unsignedIntegerForKey(notDict, "k"), 0u);
        EXPECT_FALSE(boolForKey(notDict, "k"));
        EXPECT_EQ(stringForKey(notDict, "k", "d"), "d");
        EXPECT_TRUE(arrayForKey(notDict, "k").isArray());
        EXPECT_TRUE(mutableDictionaryForKey(notDict, "k").isChangeable());
    }
}

TEST(RecordGetters, ContainerGettersAnswerTheStoredContainerOrANewOneNeverStoredBack) {
    const Value changeableList = Value::array({1});
    const Value fixedList = Value::array({1}).copy();
    const Value changeableDict = Value::dictionary({{"a", 1}});
    const Value fixedDict = Value::dictionary({{"a", 1}}).copy();
    const Value rec = Value::dictionary(
        {{"cl", changeableList}, {"fl", fixedList}, {"cd", changeableDict}, {"fd", fixedDict}, {"n", 5}, {"t", "x"}});

    // The stored list itself, whatever its flag.
    EXPECT_TRUE(arrayForKey(rec, "cl").isIdentical(changeableList));
    EXPECT_TRUE(arrayForKey(rec, "fl").isIdentical(fixedList));
    EXPECT_TRUE(dictionaryForKey(rec, "cd").isIdentical(changeableDict));
    EXPECT_TRUE(dictionaryForKey(rec, "fd").isIdentical(fixedDict));
    // Mutable getters: only a changeable one; else a new empty changeable one.
    EXPECT_TRUE(mutableArrayForKey(rec, "cl").isIdentical(changeableList));
    EXPECT_TRUE(mutableDictionaryForKey(rec, "cd").isIdentical(changeableDict));
    // A fixed list and a dictionary both fail the changeable-list test, so each call answers a new
    // empty changeable list.
    for (const Value& fresh : {mutableArrayForKey(rec, "fl"), mutableArrayForKey(rec, "cd")}) {
        EXPECT_TRUE(fresh.isArray());
        EXPECT_TRUE(fresh.isChangeable());
        EXPECT_EQ(fresh.count(), 0u);
    }
    for (const Value& fresh : {mutableDictionaryForKey(rec, "fd"), mutableDictionaryForKey(rec, "cl")}) {
        EXPECT_TRUE(fresh.isDictionary());
        EXPECT_TRUE(fresh.isChangeable());
        EXPECT_EQ(fresh.count(), 0u);
    }
    // A dictionary, a number or a text where a list is asked: a new empty list.
    for (const char* key : {"cd", "n", "t", "missing"}) {
        SCOPED_TRACE(key);
        const Value list = arrayForKey(rec, key);
        EXPECT_TRUE(list.isArray());
        EXPECT_EQ(list.count(), 0u);
        // "cd" holds a real dictionary, so that row's dictionary probe uses the list under "cl"
        // instead.
        const Value dict = dictionaryForKey(rec, key == std::string("cd") ? "cl" : key);
        EXPECT_TRUE(dict.isDictionary());
        EXPECT_EQ(dict.count(), 0u);
    }
    // Changes through a stored container reach the record; through a new one they are lost.
    mutableArrayForKey(rec, "cl").append(2);
    EXPECT_EQ(rec.get("cl").count(), 2u);
    mutableArrayForKey(rec, "missing").append(2);
    mutableDictionaryForKey(rec, "missing2").set("x", 1);
    // The fixed list is refused as changeable, so this append goes to a throwaway list and the
    // record keeps the same one-element object.
    mutableArrayForKey(rec, "fl").append(2);
    EXPECT_TRUE(rec.get("missing").isAbsent());
    EXPECT_TRUE(rec.get("missing2").isAbsent());
    EXPECT_EQ(rec.get("fl").count(), 1u);
    EXPECT_TRUE(rec.get("fl").isIdentical(fixedList));
}

// Only an absent value and JSON null are rejected; zero, false, empty text and empty containers
// count as present.
TEST(RecordGetters, ValidateNullValue) {
    EXPECT_FALSE(validateNullValue(Value()));
    EXPECT_FALSE(validateNullValue(Value::null()));
    for (const Value& v : {Value(0), Value(false), Value(""), Value::array(), Value::dictionary()})
        EXPECT_TRUE(validateNullValue(v));
}
