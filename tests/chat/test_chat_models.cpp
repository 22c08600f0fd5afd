#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/Message.h"
#include "chat/User.h"
#include "core/SharedManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

namespace {

using chat::Message;
using platform::Date;

// 2016-03-10 15:00:00 in Asia/Shanghai.
constexpr double kNow = 1457593200;

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        platform::text::refreshTimeZone();
        platform::ManualClock::install(Date{kNow});
    }
    void TearDown() override {
        platform::ManualClock::uninstall();
        app::SharedManager::manager().values().remove("bLiveChat");
    }

    static Message at(std::string_view time) {
        Message m;
        m.setTimeString(time);
        return m;
    }
};

TEST_F(MessageTest, TimeStringIsNormalised) {
    struct Case {
        const char* given;
        const char* stored;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"2015/3/7 08:05:09", "2015-03-07 08:05:09", 1425686709},
        // The hour is padded too, or the display rules would slice "9:03:" as HH:mm.
        {"2015/12/1 9:03:00", "2015-12-01 09:03:00", 1448931780},
        {"2015-3-7 8:5:9", "2015-03-07 08:05:09", 1425686709},
        {"2016-03-10 08:05:00", "2016-03-10 08:05:00", 1457568300},
        {"2015/3/7 8:05", "2015-03-07 08:05", std::nullopt},
        // Not a date of three pieces and a time: nothing changes.
        {"2015-03 08:00:00", "", std::nullopt},
        {"2015-03-07", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        Message m = at(c.given);
        EXPECT_EQ(m.timeString(), c.stored) << c.given;
        EXPECT_EQ(m.time(), c.seconds ? std::optional(Date{*c.seconds}) : std::nullopt) << c.given;
    }

    Message m = at("2016-03-10 08:05:00");
    m.setTimeString("garbage");
    EXPECT_EQ(m.timeString(), "2016-03-10 08:05:00");
    m.setTime(Date{1425686709});
    EXPECT_EQ(m.timeString(), "2015-03-07 08:05:09");
    EXPECT_TRUE(m.timeIsEqualDate(Date{1425686709}));
    EXPECT_FALSE(m.timeIsEqualDate(Date{1425686710}));
}

// The times of a burst are read and written without asking ICU again for a
// minute or a second seen just before: every answer must still be ICU's own,
// in each zone, across its changes of offset and after a change of zone.
TEST_F(MessageTest, TimesReadAndWrittenAreTheFormattersOwn) {
    const std::pair<const char*, std::vector<std::string>> zones[] = {
        {"Asia/Shanghai", {"2016-03-10 08:05:", "1970-01-01 08:00:", "2015-03-08 01:59:"}},
        // Into and out of summer time: a missing hour, then one that comes twice.
        {"America/New_York",
         {"2015-03-08 01:59:", "2015-03-08 02:30:", "2015-03-08 03:00:", "2015-11-01 00:59:", "2015-11-01 01:30:",
          "2015-11-01 02:00:"}},
        // Half an hour forward and back.
        {"Australia/Lord_Howe", {"2015-11-01 02:00:", "2015-10-04 01:59:", "2015-10-04 02:15:", "2016-04-03 01:45:"}},
        {"UTC", {"2016-04-03 01:45:", "2016-02-29 12:00:", "2015-02-29 12:00:", "2015-13-01 00:00:"}},
    };
    const double dates[] = {kNow,       1425797999, 1425798000, 1446357599, 1446357600,
                            1443886199, 1443886200, 1459611000, 0,          kNow};
    for (const auto& [zone, minutes] : zones) {
        ::setenv("TZ", zone, 1);
        platform::text::refreshTimeZone();
        const platform::text::DateFormatter icu("yyyy-MM-dd HH:mm:ss", "zh-Hans");
        for (const std::string& minute : minutes)
            for (const char* second : {"00", "01", "29", "59", "60", "7", "5x"}) {
                Message m;
                m.setTimeString(minute + second);
                EXPECT_EQ(m.time(), icu.parse(m.timeString())) << zone << " " << minute + second;
            }
        for (double at : dates)
            for (double part : {0.0, 0.0004, 0.5, 0.9996, 0.99999999}) {
                Message m;
                m.setTime(Date{at + part});
                EXPECT_EQ(m.timeString(), icu.format(Date{at + part})) << zone << " " << at + part;
            }
    }
}

TEST_F(MessageTest, TimeDisplayFollowsTheClock) {
    const std::pair<const char*, const char*> cases[] = {
        {"2016-03-10 08:05:00", "08:05"},       {"2016/3/10 8:05:00", "08:05"},
        {"2016-03-09 08:05:00", "昨天 08:05"},  {"2016-03-08 08:05:00", "前天 08:05"},
        {"2016-03-07 08:05:00", "03-07 08:05"}, {"2014-03-07 08:05:00", "14-03-07 08:05"},
    };
    for (auto [time, shown] : cases) EXPECT_EQ(at(time).timeDisplay(), shown) << time;

    // The same message reads differently a day later.
    Message m = at("2016-03-10 08:05:00");
    platform::ManualClock::install(Date{kNow + 86400});
    EXPECT_EQ(m.timeDisplay(), "昨天 08:05");
    EXPECT_EQ(Message().timeDisplay(), "");
}

TEST_F(MessageTest, SameMinute) {
    Message m = at("2016-03-10 08:05:00");
    EXPECT_TRUE(m.timeIsEqualString("2016-03-10 08:05:59"));
    EXPECT_FALSE(m.timeIsEqualString("2016-03-10 08:06:00"));
    EXPECT_FALSE(m.timeIsEqualString("2016-03-10 08:05:0"));
    EXPECT_FALSE(m.timeIsEqualString("2016-03-10 08:05:000"));
    // A message without a time of its own is never in the same minute.
    EXPECT_FALSE(Message().timeIsEqualString("2016-03-10 08:05:00"));
}

TEST_F(MessageTest, LiveRoomMessagesCountAsReceived) {
    Message m;
    m.setFrom(0);
    EXPECT_EQ(m.from(), 0);
    app::SharedManager::manager().values().set("bLiveChat", true);
    m.setFrom(0);
    EXPECT_EQ(m.from(), 1);
}

TEST(ChatUser, HeadImageNames) {
    using chat::User;
    EXPECT_EQ(User::getUserHeadName(7), "H007L.png");
    EXPECT_EQ(User::getUserHeadName(10), "H010L.png");
    EXPECT_EQ(User::getUserHeadName(11), "H000L.png");
    EXPECT_EQ(User::getUserHeadForChatName(true, 3), "H003R.png");
    EXPECT_EQ(User::getUserHeadForChatName(false, 0), "H000L.png");
    EXPECT_EQ(User::getUserHeadForChatName(true, 12), "H000R.png");
    User u;
    u.setHeadID(5);
    EXPECT_EQ(u.getUserHeadForChatName(false), "H005L.png");
}

}  // namespace
