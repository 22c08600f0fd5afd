/*
 * Table-driven tests of the free string checks that take an OptionalText (nullopt standing for no
 * text), the string helpers, the Rules factories and Validator. A Rule reads its field's text when
 * it is made, so its verdict is fixed from then on. Validator collects rules with putRule.
 * validate() calls preValidation, then either onSuccess or onFailure once, naming the first rule
 * that fails. validateAllRules returns that rule, or nullptr when none fails.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/NSStringValidatorRules.h"
#include "core/Validator.h"

using namespace app;

namespace {

// check labels the failure output. accepted is the expected result of fn(text).
struct CheckCase {
    const char* check;
    std::function<bool(OptionalText)> fn;
    OptionalText text;
    bool accepted;
};

// Stands for a field with no text, as distinct from an empty string.
const OptionalText nil = std::nullopt;

}  // namespace

TEST(StringChecks, AcceptAndRefuse) {
    // Range 4-20 refuses nil and "ab\ncd", which has only five characters, because of the newline.
    // Range 0-0 accepts anything, nil and newlines included.
    const auto range4to20 = [](OptionalText t) { return checkIfInRange(t, 4, 20); };
    const auto range0 = [](OptionalText t) { return checkIfInRange(t, 0, 0); };
    // Matched case-insensitively, so "abcdef" passes but the "g" in "abcdefg" fails.
    const auto digitsRegex = [](OptionalText t) { return checkIfRegex(t, "^[A-F]+$"); };
    // Some outcomes here are not obvious. Alphabetical, alphanumeric and numeric accept "" but
    // refuse nil. Letters and digits are ASCII only. An email needs a final label of two or more
    // letters. checkIfURL refuses only ftp and mailto written in lower case.
    const CheckCase cases[] = {
        {"mobile", checkIfMobile, "13800138000", true},
        {"mobile", checkIfMobile, "23800138000", false},
        {"mobile", checkIfMobile, "1380013800", false},
        {"mobile", checkIfMobile, "138001380001", false},
        {"mobile", checkIfMobile, nil, false},
        {"username", checkIfUsername, "a1", true},
        {"username", checkIfUsername, "Zhang3", true},
        {"username", checkIfUsername, "1a", false},
        {"username", checkIfUsername, "a_b", false},
        {"username", checkIfUsername, "", false},
        {"name or mobile", checkIfUsernameOrMobile, "zhang3", true},
        {"name or mobile", checkIfUsernameOrMobile, "13800138000", true},
        {"name or mobile", checkIfUsernameOrMobile, "abc!", true},
        {"name or mobile", checkIfUsernameOrMobile, "!13800138000", true},
        {"name or mobile", checkIfUsernameOrMobile, "abc 13800138000", false},
        {"name or mobile", checkIfUsernameOrMobile, "", false},
        {"name or mobile", checkIfUsernameOrMobile, "9abc", false},
        {"name or mobile", checkIfUsernameOrMobile, nil, false},
        {"alphabetical", checkIfAlphabetical, "", true},
        {"alphabetical", checkIfAlphabetical, "abcXYZ", true},
        {"alphabetical", checkIfAlphabetical, "ab1", false},
        {"alphabetical", checkIfAlphabetical, "é", false},
        {"alphabetical", checkIfAlphabetical, nil, false},
        {"alphanumeric", checkIfAlphaNumeric, "", true},
        {"alphanumeric", checkIfAlphaNumeric, "a1B2", true},
        {"alphanumeric", checkIfAlphaNumeric, "a 1", false},
        {"numeric", checkNumeric, "", true},
        {"numeric", checkNumeric, "0123", true},
        {"numeric", checkNumeric, "12a", false},
        {"numeric", checkNumeric, "١٢", false},  // other scripts' digits are not [0-9]
        {"email", checkIfEmailId, "li.si+x@school-1.edu.cn", true},
        {"email", checkIfEmailId, "O'Brien@Example.COM", true},
        {"email", checkIfEmailId, "a@b", false},
        {"email", checkIfEmailId, "a@b.c", false},
        {"email", checkIfEmailId, "a@b.c1", false},
        {"shorthand url", checkIfShorthandURL, "WWW.Example.com/path?q=1", true},
        {"shorthand url", checkIfShorthandURL, "https://a.b", true},
        {"shorthand url", checkIfShorthandURL, "example", false},
        {"shorthand url", checkIfShorthandURL, "ftp://a.b", false},
        {"uk postcode", checkPostCodeUK, "SW1A 1AA", true},
        {"uk postcode", checkPostCodeUK, "GIR 0AA", true},
        {"uk postcode", checkPostCodeUK, "ec1a1bb", true},
        {"uk postcode", checkPostCodeUK, "BFPO c/o 123", true},
        {"uk postcode", checkPostCodeUK, "Q1 1AA", false},
        {"uk postcode", checkPostCodeUK, "12345", false},
        {"regex", digitsRegex, "abcdef", true},  // case-insensitive
        {"regex", digitsRegex, "abcdefg", false},
        {"range 4-20", range4to20, "abcd", true},
        {"range 4-20", range4to20, std::string_view("12345678901234567890"), true},
        {"range 4-20", range4to20, "abc", false},
        {"range 4-20", range4to20, std::string_view("123456789012345678901"), false},
        {"range 4-20", range4to20, "ab\ncd", false},
        {"range 4-20", range4to20, nil, false},
        {"range 0-0", range0, nil, true},
        {"range 0-0", range0, "", true},
        {"range 0-0", range0, "anything\nat all", true},
        {"url", checkIfURL, "see http://www.example.com/a", true},
        {"url", checkIfURL, "www.example.com", true},
        {"url", checkIfURL, "HTTPS://example.com", true},
        {"url", checkIfURL, "ftp://files.example.com", false},
        {"url", checkIfURL, "mail li@example.com", false},
        {"url", checkIfURL, "mailto:li@example.com", false},
        // The excluded schemes are compared as written.
        {"url", checkIfURL, "FTP://files.example.com", true},
        {"url", checkIfURL, "MAILTO:li@example.com", true},
        {"url", checkIfURL, "Ftp://files.example.com", true},
        {"url", checkIfURL, "no link here", false},
        {"url", checkIfURL, nil, false},
    };
    // A nil text is printed as "(nil)" so its cases can be told apart from "".
    for (const CheckCase& c : cases) {
        EXPECT_EQ(c.fn(c.text), c.accepted) << c.check << " of " << (c.text ? std::string(*c.text) : "(nil)");
    }
}

// With 0 to 3, empty and nil are accepted. A minimum above the maximum refuses every text.
TEST(StringChecks, RangeWithEmptyMinimumButNonZeroMaximum) {
    EXPECT_TRUE(checkIfInRange("", 0, 3));
    EXPECT_TRUE(checkIfInRange(nil, 0, 3));
    EXPECT_FALSE(checkIfInRange("abcd", 0, 3));
    EXPECT_FALSE(checkIfInRange("abc", 5, 3));  // not an expression: nothing matches
}

TEST(StringOperations, EqualityContainsAndBetween) {
    EXPECT_TRUE(isNotEqualToString("a", "b"));
    EXPECT_FALSE(isNotEqualToString("中", "中"));
    EXPECT_TRUE(containsString("hello world", "o w"));
    EXPECT_FALSE(containsString("hello", "x"));
    // An empty needle counts as not contained.
    EXPECT_FALSE(containsString("hello", ""));

    // stringBetweenString takes the first start and then the first end after it. "[x][y]" gives
    // "x", "<>" gives an empty string, and a missing start or end, or an end that occurs only
    // before the start, gives nullopt.
    const std::tuple<const char*, const char*, const char*, std::optional<std::string>> between[] = {
        {"<a>text</a>", "<a>", "</a>", "text"},  {"[x][y]", "[", "]", "x"},       {"<>", "<", ">", ""},
        {"end) start(", "(", ")", std::nullopt},  // the end occurs only before the start
        {"abc", "x", "c", std::nullopt},         {"abc", "a", "x", std::nullopt}, {"aXa", "a", "a", "X"},
    };
    for (const auto& [text, start, end, expected] : between)
        EXPECT_EQ(stringBetweenString(text, start, end), expected) << text;
}

namespace {

// text_ is public so that a test can change the field after a rule has read it.
class Field : public TextInputField {
public:
    explicit Field(std::optional<std::string> t) : text_(std::move(t)) {}
    std::optional<std::string> text() const override { return text_; }
    std::optional<std::string> text_;
};

std::shared_ptr<Field> field(std::optional<std::string> t) { return std::make_shared<Field>(std::move(t)); }

class Recorder : public ValidatorDelegate {
public:
    void preValidation() override { calls.push_back("pre"); }
    // Records the message of the rule that failed.
    void onFailure(const std::shared_ptr<Rule>& rule) override { calls.push_back("fail:" + rule->failureMessage()); }
    void onSuccess() override { calls.push_back("ok"); }
    std::vector<std::string> calls;
};

}  // namespace

// maxLength counts UTF-16 units, so "ab😀" is 4. Nil text passes maxLength 0 but fails checkLength
// 0 and checkIfNumeric. A null field fails, and two nil texts are not equal.
TEST(Rules, VerdictFromTheFieldWhenMade) {
    struct Case {
        const char* name;
        std::shared_ptr<Rule> rule;
        bool valid;
    };
    auto other = field("pass1");
    const Case cases[] = {
        {"max 4 of 4 UTF-16 units", Rules::maxLength(4, "m", field("ab😀")), true},
        {"max 3 of 4 UTF-16 units", Rules::maxLength(3, "m", field("ab😀")), false},
        {"max of nil text", Rules::maxLength(0, "m", field(std::nullopt)), true},
        {"min 4", Rules::minLength(4, "m", field("abcd")), true},
        {"min 5", Rules::minLength(5, "m", field("abcd")), false},
        {"min of no field", Rules::minLength(1, "m", nullptr), false},
        {"range", Rules::checkRange(4, 20, "m", field("abcd")), true},
        {"range short", Rules::checkRange(4, 20, "m", field("abc")), false},
        {"equal", Rules::checkEqualWithTextField(other, "m", field("pass1")), true},
        {"not equal", Rules::checkEqualWithTextField(other, "m", field("pass2")), false},
        {"equal nil texts", Rules::checkEqualWithTextField(field(std::nullopt), "m", field(std::nullopt)), false},
        {"length 6", Rules::checkLength(6, "m", field("123456")), true},
        {"length 6 of 5", Rules::checkLength(6, "m", field("12345")), false},
        {"length 0 of nil", Rules::checkLength(0, "m", field(std::nullopt)), false},
        {"length 0 of no field", Rules::checkLength(0, "m", nullptr), false},
        {"numeric", Rules::checkIfNumeric("m", field("123")), true},
        {"numeric nil", Rules::checkIfNumeric("m", field(std::nullopt)), false},
        {"alphanumeric", Rules::checkIfAlphaNumeric("m", field("a-1")), false},
        {"alphabetical", Rules::checkIfAlphabetical("m", field("abc")), true},
        {"email", Rules::checkIsValidEmail("m", field("a@b.cn")), true},
        {"username", Rules::checkIsValidUsername("m", field("1a")), false},
        {"mobile", Rules::checkIsValidMobile("m", field("13800138000")), true},
        {"url", Rules::checkIfURL("m", field("http://a.com")), true},
        {"shorthand url", Rules::checkIfShortandURL("m", field("a.com")), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rule->isValid(), c.valid) << c.name;

    // Fixed when made: a later change of the field is not seen.
    auto f = field("13800138000");
    auto rule = Rules::checkIsValidMobile("bad mobile", f);
    // The change comes after the rule was made, so the verdict stays true.
    f->text_ = "x";
    EXPECT_TRUE(rule->isValid());
    EXPECT_EQ(rule->failureMessage(), "bad mobile");
    EXPECT_EQ(rule->textField(), f);
    // sharedInstance returns the same object every time.
    EXPECT_EQ(&Rules::sharedInstance(), &Rules::sharedInstance());
}

TEST(Validator, ReportsSuccessOrTheFirstFailureOnce) {
    auto recorder = std::make_shared<Recorder>();
    Validator v;
    v.setDelegate(recorder);
    v.putRule(Rules::minLength(1, "empty", field("a")));
    v.validate();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pre", "ok"}));
    // No failing rule gives nullptr.
    EXPECT_EQ(v.validateAllRules(), nullptr);

    recorder->calls.clear();
    auto first = Rules::checkIsValidMobile("first", field("1"));
    v.putRule(first);
    v.putRule(Rules::checkIsValidMobile("second", field("2")));
    v.validate();
    // "second" also fails, but only the first failing rule is reported.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pre", "fail:first"}));
    EXPECT_EQ(v.validateAllRules(), first);
    // Rules accumulate across validate calls, so three are now held.
    EXPECT_EQ(v.nRules().size(), 3u);

    // Without a delegate, validate runs with no calls, and validateAllRules still finds the
    // failure.
    Validator noDelegate;  // nothing to tell, nothing fails
    noDelegate.putRule(first);
    noDelegate.validate();
    EXPECT_EQ(noDelegate.validateAllRules(), first);
}
