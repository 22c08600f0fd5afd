/*
 * Tests small helpers: ASCII-only case changes and comparisons, trimming and splitting, integer
 * parsing, bindWeak callbacks that run only while their owner lives, invokeCallback's reaction to
 * an escaping exception, and level filtering of log lines on stderr.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace strings = platform::strings;

TEST(Strings, CaseHelpersTouchAsciiOnly) {
    // Only A to Z change; multibyte letters keep their bytes.
    EXPECT_EQ(strings::asciiLower("HTTPS://Ä.Example"), "https://Ä.example");
    EXPECT_EQ(strings::asciiUpper("mp4 视频"), "MP4 视频");
    EXPECT_TRUE(strings::equalsIgnoringCase("MailTo", "mailto"));
    // Texts of different lengths never compare equal.
    EXPECT_FALSE(strings::equalsIgnoringCase("mailto", "mailt"));
    EXPECT_TRUE(strings::startsWithIgnoringCase("HTTP://x", "http://"));
    EXPECT_FALSE(strings::startsWithIgnoringCase("htt", "http://"));
}

TEST(Strings, TrimAndSplitKeepEmptyFields) {
    EXPECT_EQ(strings::trimmed(" \t yes\r\n"), "yes");
    EXPECT_EQ(strings::trimmed("   "), "");
    // Each separator ends a field, so a trailing one gives an empty last field: four fields here.
    const auto fields = strings::split("12;;640;", ';');
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "12");
    EXPECT_EQ(fields[1], "");
    EXPECT_EQ(fields[2], "640");
    EXPECT_EQ(fields[3], "");
    // Empty input is one empty field, not none.
    EXPECT_EQ(strings::split("", ':').size(), 1u);
}

TEST(Strings, IntegerValueReadsLikeThePlatform) {
    struct Case {
        const char* text;
        long long value;
    };
    // Parsing skips leading spaces, takes one optional sign, stops at the first non-digit, and
    // clamps values past the 64-bit range to its limits; text with no digits gives 0.
    const Case cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"12 34", 12},
        {"99999999999999999999", 9223372036854775807LL},
        {"-99999999999999999999", -9223372036854775807LL - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(strings::integerValue(c.text), c.value) << c.text;
}

TEST(Callbacks, BoundToAWeakOwnerRunOnlyWhileItLives) {
    struct Owner {
        int calls = 0;
        int last = 0;
        void ping() { ++calls; }
        void take(int v) { last = v; }
    };
    auto owner = std::make_shared<Owner>();
    auto ping = platform::bindWeak(owner, &Owner::ping);
    auto take = platform::bindWeak(owner, &Owner::take);
    // A callable's first parameter receives the owner, and the call's arguments follow.
    auto lambda = platform::bindWeak(owner, [](Owner& o, int a, int b) { o.last = a + b; });
    ping(1, "dropped");  // arguments the method does not take are dropped
    take(5);
    EXPECT_EQ(owner->calls, 1);
    EXPECT_EQ(owner->last, 5);
    lambda(20, 3);
    EXPECT_EQ(owner->last, 23);
    // Once the last shared owner is gone, calls are skipped without error.
    owner.reset();
    ping();  // no owner: nothing happens
    take(9);
}

TEST(Callbacks, BoundThroughABaseOwnerReachTheSubclass) {
    struct Base : std::enable_shared_from_this<Base> {
        virtual ~Base() = default;
    };
    struct Derived : Base {
        int last = 0;
        void take(int v) { last = v; }
    };
    auto owner = std::make_shared<Derived>();
    std::weak_ptr<Base> weak = owner->weak_from_this();
    // bindWeak<Derived> takes a weak pointer to Base and calls a Derived member, so the owner must
    // really be a Derived.
    std::function<void(int)> take = platform::bindWeak<Derived>(weak, &Derived::take);
    std::function<void(int)> twice = platform::bindWeak<Derived>(weak, [](Derived& d, int v) { d.last = 2 * v; });
    take(4);
    EXPECT_EQ(owner->last, 4);
    twice(4);
    EXPECT_EQ(owner->last, 8);
    owner.reset();
    take(1);
    twice(1);
}

TEST(CallbacksDeathTest, AnExceptionEscapingACallbackStopsTheProcessAndSaysWhere) {
    platform::log::setLevel(platform::log::Level::Warning);
    // EXPECT_DEATH runs the call in a child process and matches its stderr: an E line with the tag
    // and the exception's message.
    EXPECT_DEATH(platform::invokeCallback("http", [] { throw std::runtime_error("bad reply"); }),
                 "E http: an exception escaped a callback: bad reply");
}

TEST(Log, LinesBelowTheLevelAreDropped) {
    platform::log::setLevel(platform::log::Level::Warning);
    EXPECT_FALSE(platform::log::enabled(platform::log::Level::Info));
    EXPECT_TRUE(platform::log::enabled(platform::log::Level::Error));
    // Captured stderr shows the info line dropped and the warning written with a W prefix and its
    // tag.
    testing::internal::CaptureStderr();
    platform::log::info("app", "quiet");
    platform::log::warning("app", "keychain: file store");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "W app: keychain: file store\n");
}
