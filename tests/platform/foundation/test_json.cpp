/*
 * Covers platform::json::parse and json::serialize on platform::Value. Parsing reports success
 * through the optional bool pointer and answers an absent Value on any malformed input, building
 * containers as changeable records that copies of a Value share, so an edit through one copy is
 * seen through the other. Serialization is checked by round trips in compact and pretty form and
 * by values JSON cannot carry directly: non-finite doubles, bytes, dates, invalid UTF-8 and a list
 * that holds itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/foundation/Json.h"

using platform::Value;
namespace json = platform::json;

namespace {

TEST(Json, ParsesReplyIntoChangeableRecords) {
    bool ok = false;
    const Value v =
        json::parse(R"({"Code":0,"Data":{"UserID":12,"Name":"张三","Photo":null,"Score":-3.5,)"
                    R"("Big":18446744073709551615,"Neg":-9223372036854775808,"Tags":[1,true,"x"]},"Code":1})",
                    &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(v.isChangeable());
    EXPECT_EQ(v["Code"].int64Value(), 1);  // a repeated key: last one wins
    // data is a copy, yet set on it below changes v: copies share the underlying record.
    const Value data = v["Data"];
    EXPECT_TRUE(data.isChangeable());
    EXPECT_TRUE(data["Tags"].isChangeable());
    EXPECT_EQ(data["UserID"].type(), Value::Type::Int);
    EXPECT_EQ(data["Name"].string(), "张三");
    EXPECT_TRUE(data["Photo"].isNull());
    // A JSON null is a present value; only a key that is not there reads as absent.
    EXPECT_FALSE(data["Photo"].isAbsent());
    EXPECT_TRUE(data["Missing"].isAbsent());
    EXPECT_EQ(data["Score"].type(), Value::Type::Double);
    // A number above the int64 range parses as UInt without losing precision, while the int64
    // minimum still fits Int.
    EXPECT_EQ(data["Big"].type(), Value::Type::UInt);
    EXPECT_EQ(data["Big"].uint64Value(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(data["Neg"].int64Value(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(data["Tags"].at(1).type(), Value::Type::Bool);

    // Handlers change records in place.
    EXPECT_TRUE(data.set("Name", "李四"));
    EXPECT_EQ(v["Data"]["Name"].string(), "李四");
}

TEST(Json, TopLevelScalars) {
    bool ok = false;
    EXPECT_EQ(json::parse("42", &ok), Value(42));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(json::parse("null", &ok).isNull());
    EXPECT_TRUE(ok);
    EXPECT_EQ(json::parse(" \"文\" ", &ok).string(), "文");
}

// Builds depth objects each holding the next under "k": depth 2 gives {"k":{"k":1}}.
std::string nestedObjects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"k\":";
    s += "1";
    s.append(std::size_t(depth), '}');
    return s;
}

TEST(Json, MalformedInputGivesAbsent) {
    // Empty and blank text, truncation, a missing colon, non-JSON, data after a complete value, a
    // trailing comma, a NUL byte kept inside the string by the 7-byte constructor, and nesting
    // 100000 deep whether left open, closed, or made of objects must all be refused.
    const std::string cases[] = {
        "",
        "   ",
        "{\"a\":1",
        "[1,2",
        "{\"a\" 1}",
        "<html>Bad Gateway</html>",
        "{\"a\":1}}",
        "[1,]",
        "\"unterminated",
        "nul",
        std::string("[\"a\0b\"]", 7),
        std::string(100000, '['),
        std::string(100000, '[') + std::string(100000, ']'),
        nestedObjects(100000),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        // ok starts true so the check proves parse itself sets it false.
        bool ok = true;
        EXPECT_TRUE(json::parse(text, &ok).isAbsent());
        EXPECT_FALSE(ok);
    }
}

TEST(Json, ModerateNestingIsAccepted) {
    const std::string text = std::string(200, '[') + std::string(200, ']');
    bool ok = false;
    Value v = json::parse(text, &ok);
    ASSERT_TRUE(ok);
    int depth = 0;
    while (v.isArray() && v.count() > 0) v = v.at(0), ++depth;
    // 200 nested arrays descend 199 times: the innermost one is empty, so count() is 0 and the
    // loop stops there.
    EXPECT_EQ(depth, 199);
}

TEST(Json, SerializeRoundTrip) {
    const Value v = Value::dictionary({
        {"s", "引号\"与\\反斜线\n"},
        {"i", -7},
        {"u", Value(std::numeric_limits<std::uint64_t>::max())},
        {"d", 2.5},
        {"whole", 3.0},
        {"b", false},
        {"n", Value::null()},
        {"l", Value::array({1, Value::dictionary({{"x", "y"}})})},
    });
    for (bool pretty : {false, true}) {
        bool ok = false;
        // Both compact and pretty output must parse back to an equal Value.
        const Value back = json::parse(json::serialize(v, pretty), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(back, v);
        // The unsigned maximum must stay UInt through text, and null must stay null rather than
        // absent.
        EXPECT_EQ(back["u"].type(), Value::Type::UInt);
        EXPECT_TRUE(back["n"].isNull());
    }
}

TEST(Json, SerializeEdgeValues) {
    EXPECT_EQ(json::serialize(Value::array({1, 2})), "[1,2]");
    EXPECT_EQ(json::serialize(Value()), "null");
    // NaN and infinity have no JSON form and are written as null.
    EXPECT_EQ(json::serialize(Value::array({std::nan(""), std::numeric_limits<double>::infinity()})), "[null,null]");
    EXPECT_EQ(json::serialize(Value(platform::Bytes{'M', 'a', 'n', 'y'})), "\"TWFueQ==\"");
    // A Date serializes as its plain number.
    EXPECT_EQ(json::serialize(Value(platform::Date{12.5})), "12.5");
    // Invalid UTF-8 is replaced, never emitted and never thrown on.
    const std::string out =
        json::serialize(Value(std::string("a\xff\xfe"
                                          "b")));
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\"");
    // A list that holds itself ends in null instead of recursing forever.
    Value self = Value::array();
    self.append(self);
    // Only termination is checked; the output just has to be non-empty.
    EXPECT_FALSE(json::serialize(self).empty());
    self.arrayRef()->mutableItems().clear();  // break the cycle so it is freed
}

}  // namespace
