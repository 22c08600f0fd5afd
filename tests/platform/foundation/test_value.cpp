/*
 * Specifies the behaviour of platform::Value, a dynamically typed value that covers absent, null,
 * booleans, signed and unsigned integers, doubles, strings, bytes, dates, arrays and dictionaries.
 * Containers have reference semantics: copying a Value shares its container, while copy,
 * mutableCopy, deepCopy and deepMutableCopy make new containers whose changeability flag decides
 * whether set, remove and append work. The numeric tests fix the conversion rules between kinds,
 * including saturation and NaN. Equality compares numbers across kinds exactly and compares
 * containers element by element. description produces the indented, quoted text form. Table-driven
 * cases are labelled through SCOPED_TRACE with that same description.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/Value.h"

using platform::Bytes;
using platform::Value;

namespace {

TEST(Value, ContainersAreSharedByReference) {
    Value profile = Value::dictionary({{"DisplayName", "老王"}});
    Value session = Value::dictionary({{"Profile", profile}});
    // Plain assignment copies the reference, not the dictionary.
    Value holder = session;  // a second holder of the same session

    // Storing a container inside another keeps the very same object rather than a copy.
    EXPECT_TRUE(session.get("Profile").isIdentical(profile));
    // operator[] gives a handle on the stored dictionary, so the change is seen through profile
    // and holder alike.
    ASSERT_TRUE(session["Profile"].set("DisplayName", "小李"));
    EXPECT_EQ(profile.get("DisplayName").string(), "小李");
    EXPECT_EQ(holder["Profile"]["DisplayName"].string(), "小李");

    // A removal through one holder is visible through the other, since both refer to one
    // dictionary.
    ASSERT_TRUE(holder.remove("Profile"));
    EXPECT_TRUE(session.get("Profile").isAbsent());
    EXPECT_EQ(session.count(), 0u);

    // Setting absent removes the key, as removing it would.
    session.set("A", 1);
    session.set("A", Value());
    EXPECT_EQ(session.count(), 0u);
}

TEST(Value, UnchangeableContainersRefuseChanges) {
    // copy() of a changeable container gives an unchangeable one.
    Value d = Value::dictionary({{"k", 1}}).copy();
    Value a = Value::array({1, 2}).copy();
    EXPECT_FALSE(d.isChangeable());
    EXPECT_FALSE(a.isChangeable());
    // Changing an existing key and adding a new one are both refused, and the contents stay as
    // they were.
    EXPECT_FALSE(d.set("k", 2));
    EXPECT_FALSE(d.set("new", 2));
    EXPECT_FALSE(d.remove("k"));
    EXPECT_FALSE(a.append(3));
    EXPECT_EQ(d.get("k").int64Value(), 1);
    EXPECT_EQ(d.count(), 1u);
    EXPECT_EQ(a.count(), 2u);

    // Non-containers and absent items are refused without harm.
    EXPECT_FALSE(Value(5).set("k", 1));
    EXPECT_FALSE(Value("x").append(1));
    // An absent value cannot be appended, even to a changeable array.
    EXPECT_FALSE(Value::array().append(Value()));
    EXPECT_TRUE(Value(5).get("k").isAbsent());
    // Index 2 is past the end of the two-element array, and reading it gives absent instead of
    // failing.
    EXPECT_TRUE(a.at(2).isAbsent());
}

TEST(Value, CopiesMakeNewContainers) {
    Value inner = Value::dictionary({{"x", 1}});
    Value outer = Value::dictionary({{"inner", inner}, {"list", Value::array({inner})}});

    Value shallow = outer.copy();
    EXPECT_FALSE(shallow.isIdentical(outer));
    EXPECT_FALSE(shallow.isChangeable());
    // copy is shallow: the new outer dictionary holds the same inner dictionary object.
    EXPECT_TRUE(shallow["inner"].isIdentical(inner));  // shallow: items shared

    Value changeable = shallow.mutableCopy();
    EXPECT_TRUE(changeable.isChangeable());
    EXPECT_FALSE(changeable.isIdentical(shallow));
    changeable.set("added", 1);
    // The changeable copy is a separate container, so adding a key to it leaves shallow unchanged.
    EXPECT_TRUE(shallow["added"].isAbsent());

    // A property list read back is unchangeable at every depth; restoring makes it changeable.
    Value frozen = outer.deepCopy();
    EXPECT_FALSE(frozen["inner"].isChangeable());
    EXPECT_FALSE(frozen["list"].at(0).isChangeable());
    // deepCopy gives a value equal in content to the original while being unchangeable at each
    // level.
    EXPECT_EQ(frozen, outer);

    Value restored = frozen.deepMutableCopy();
    EXPECT_TRUE(restored.isChangeable());
    EXPECT_TRUE(restored["list"].isChangeable());
    // The element inside the array is changeable too, so deepMutableCopy remade the containers
    // nested within arrays as well.
    ASSERT_TRUE(restored["list"].at(0).set("x", 2));
    ASSERT_TRUE(restored["inner"].set("x", 3));
    // Neither the original inner dictionary nor frozen sees the changes, which proves restored
    // shares no container with either.
    EXPECT_EQ(inner["x"].int64Value(), 1);
    EXPECT_EQ(frozen["inner"]["x"].int64Value(), 1);
}

TEST(Value, NumberKindsAndConversions) {
    EXPECT_EQ(Value(5).type(), Value::Type::Int);
    // An unsigned argument keeps its own kind, UInt, separate from Int.
    EXPECT_EQ(Value(5u).type(), Value::Type::UInt);
    EXPECT_EQ(Value(5.0).type(), Value::Type::Double);
    EXPECT_EQ(Value(true).type(), Value::Type::Bool);
    // Booleans count as numbers, but numeric strings do not.
    EXPECT_TRUE(Value(true).isNumber());
    EXPECT_FALSE(Value("1").isNumber());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        Value v;
        std::int64_t i;
        std::uint64_t u;
        bool b;
    };
    // Each row gives the expected int64Value, uint64Value and boolValue. Doubles truncate toward
    // zero, so 3.9 gives 3 and -3.9 gives -3. Negative values clamp to 0 as unsigned. Out-of-range
    // magnitudes and infinity saturate at the type's limit. NaN gives 0 and false. 0.4 truncates
    // to 0 yet is true, so truth means nonzero, not the truncated value. -1 and u64max turn into
    // each other across the signed and unsigned getters. Strings, absent and null all give 0 and
    // false.
    const Case cases[] = {
        {3.9, 3, 3, true},
        {-3.9, -3, 0, true},
        {1e30, i64max, u64max, true},
        {-1e30, i64min, 0, true},
        {inf, i64max, u64max, true},
        {nan, 0, 0, false},
        {0.4, 0, 0, true},
        {true, 1, 1, true},
        {false, 0, 0, false},
        {-1, -1, u64max, true},
        {Value(u64max), -1, u64max, true},
        {"12", 0, 0, false},
        {Value(), 0, 0, false},
        {Value::null(), 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.int64Value(), c.i);
        EXPECT_EQ(c.v.uint64Value(), c.u);
        EXPECT_EQ(c.v.boolValue(), c.b);
    }
    // The literal is rounded by the compiler to the same nearest double that the conversion
    // produces.
    EXPECT_EQ(Value(u64max).doubleValue(), 18446744073709551615.0);
    EXPECT_EQ(Value(true).doubleValue(), 1.0);
}

TEST(Value, Equality) {
    const Bytes bytes{1, 2};
    struct Case {
        Value a, b;
        bool equal;
    };
    // Each pair is checked in both orders. Numbers compare by value across Int, UInt, Double and
    // Bool, but -1 and u64max stay unequal. A string never equals a number. Absent is not equal to
    // null. A date is not equal to a plain number. Arrays compare in order. A dictionary equals
    // its deepCopy whatever the changeability. An empty dictionary is not equal to an empty array.
    const Case cases[] = {
        {1, 1.0, true},
        {1, 1u, true},
        {1u, 1.0, true},
        {true, 1, true},
        {false, 0.0, true},
        {-1, Value(std::numeric_limits<std::uint64_t>::max()), false},
        {1, 1.5, false},
        // 2^53 + 1 is not a double: the integer must not be rounded to compare.
        {Value(9007199254740993LL), 9007199254740992.0, false},
        {Value(std::numeric_limits<std::uint64_t>::max()), 18446744073709551616.0, false},
        {"a", "a", true},
        {"a", "b", false},
        {"1", 1, false},
        {Value(), Value(), true},
        {Value::null(), Value::null(), true},
        {Value(), Value::null(), false},
        {Value(bytes), Value(Bytes{1, 2}), true},
        {Value(bytes), Value(Bytes{1}), false},
        {platform::Date{10}, platform::Date{10}, true},
        {platform::Date{10}, 10, false},
        {Value::array({1, "x"}), Value::array({1.0, "x"}), true},
        {Value::array({1, "x"}), Value::array({"x", 1}), false},
        {Value::dictionary({{"a", Value::array({1})}}), Value::dictionary({{"a", Value::array({1})}}).deepCopy(), true},
        {Value::dictionary({{"a", 1}}), Value::dictionary({{"b", 1}}), false},
        {Value::dictionary(), Value::array(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.description() + " vs " + c.b.description());
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(Value, Descriptions) {
    struct Case {
        Value v;
        const char* text;
    };
    // Absent and a null C string print as (null), while an explicit null prints <null>. Booleans
    // print as 1 and 0. Doubles take the shortest text that reads back, with a zero fraction
    // dropped. Bytes print as hex in groups of four bytes. Containers span several lines with
    // four-space indentation, and strings that are empty or contain a space are quoted. A nested
    // container follows its key after extra spaces, and a null inside a container prints quoted.
    const Case cases[] = {
        {Value(), "(null)"},
        {Value(static_cast<const char*>(nullptr)), "(null)"},
        {Value::null(), "<null>"},
        {true, "1"},
        {false, "0"},
        {-42, "-42"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {3.5, "3.5"},
        {0.1, "0.1"},
        {3.0, "3"},
        {1.0 / 3, "0.3333333333333333"},
        {"文本 as is", "文本 as is"},
        {Value(Bytes{0x0a, 0xff, 0, 1, 2}), "<0aff0001 02>"},
        {platform::Date{1457593200}, "2016-03-10 07:00:00 +0000"},
        {Value::array(), "(\n)"},
        {Value::dictionary({{"Key", "Value"}}), "{\n    Key = Value;\n}"},
        {Value::array({"a", "b c", ""}), "(\n    a,\n    \"b c\",\n    \"\"\n)"},
        {Value::dictionary({{"d", Value::dictionary({{"n", 1}})}, {"l", Value::array({2})}}),
         "{\n    d =     {\n        n = 1;\n    };\n    l =     (\n        2\n    );\n}"},
        {Value::array({Value::dictionary({{"id", Value::null()}})}),
         "(\n        {\n        id = \"<null>\";\n    }\n)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.description(), c.text);
}

}  // namespace
