/*
 * Exercises CommonHelper against a private sandbox and a manual clock fixed at a known moment in
 * the Shanghai zone. updateDataWithName returns the previous value of a key in a group and stores
 * a new one in a property list at AppFiles/UpdateData.dat. updateDataLaterWithName keeps values in
 * memory until a delayed write on the main queue or flushUpdateData stores them. Other tests cover
 * the device id, IPv4 text conversion, file and database paths, date texts against the clock, the
 * remembered account list, device names, URL escaping, and calls through weak pointers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "core/CommonHelper.h"
#include "core/SavedValues.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempSandbox.h"

namespace {

using app::CommonHelper;
using platform::Value;

// 2016-03-10 15:00:00 in Asia/Shanghai.
constexpr double kNow = 1457593200;

// Every fixture test runs inside its own TempSandbox, a member constructed before SetUp. TZ is set
// and then refreshTimeZone is called, so date formatting uses the Shanghai zone the expected texts
// assume.
class CommonHelperTest : public ::testing::Test {
protected:
    TempSandbox sandbox_;
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        platform::text::refreshTimeZone();
        // clock_ keeps the installed clock so tests can advance it. TearDown uninstalls it, so no
        // fixed time carries into later tests.
        clock_ = platform::ManualClock::install(platform::Date{kNow});
    }
    void TearDown() override { platform::ManualClock::uninstall(); }
    std::shared_ptr<platform::ManualClock> clock_;

    // The file the saved-value helpers write. Reading it back checks what reached disk, not what
    // the in-memory copy answers.
    static std::string updateDataPath() { return CommonHelper::getAppFilesPath("UpdateData.dat"); }
};

TEST_F(CommonHelperTest, SavedValueReadCreatesNoFile) {
    // An absent Value() as the new value means read only: the call answers the old value, absent
    // when there is none, and must not create the file. Both a top-level key (absent group) and a
    // group key are tried.
    EXPECT_TRUE(CommonHelper::updateDataWithName(Value(), "LastPrivateMsg", Value()).isAbsent());
    EXPECT_TRUE(CommonHelper::updateDataWithName(12, "MaxPostID_3", Value()).isAbsent());
    EXPECT_FALSE(platform::sandbox::fileExists(updateDataPath()));
}

TEST_F(CommonHelperTest, SavedValuesKeepEveryKeyAndNumberAndTextNameOneGroup) {
    // The first argument names a group. The number 12, the text "12" and 12u all reach the same
    // group, so writes under different spellings end up as keys of one "12" entry.
    EXPECT_TRUE(CommonHelper::updateDataWithName(12, "MaxMsgID2_101_0", 500).isAbsent());
    // Each call reads the file again, as after a restart.
    EXPECT_TRUE(CommonHelper::updateDataWithName("12", "MaxPostID_3", 77).isAbsent());
    // Storing 501 answers 500, the value it replaced.
    EXPECT_EQ(CommonHelper::updateDataWithName("12", "MaxMsgID2_101_0", 501).int64Value(), 500);
    EXPECT_EQ(CommonHelper::updateDataWithName(12u, "MaxPostID_3", Value()).int64Value(), 77);
    // A null group puts the key at the top level, next to "12", which is why the file then holds
    // exactly 2 top-level entries.
    EXPECT_TRUE(CommonHelper::updateDataWithName(Value::null(), "LastPrivateMsg",
                                                 Value::dictionary({{"Content", "hi"}, {"Time", Value::null()}}))
                    .isAbsent());

    Value stored = platform::plist::readFile(updateDataPath());
    EXPECT_EQ(stored.count(), 2u);
    EXPECT_EQ(stored.get("12").get("MaxMsgID2_101_0").int64Value(), 501);
    EXPECT_EQ(stored.get("12").get("MaxPostID_3").int64Value(), 77);
    // A record holding a JSON null is still saved, without the null.
    EXPECT_EQ(stored.get("LastPrivateMsg").get("Content").string(), "hi");

    // The old value comes back changeable: callers edit it and store it again.
    Value last = CommonHelper::updateDataWithName(Value(), "LastPrivateMsg", Value());
    EXPECT_TRUE(last.isChangeable());
}

// Values that change with every chat message are read back at once but reach
// the file together: one whole-file write per burst (after a second of the
// main clock, or at a flush), carried along by any write made at once, and
// never replaced on disk by an older value.
TEST_F(CommonHelperTest, LaterValuesAreReadAtOnceAndWrittenOncePerBurst) {
    auto& clock = clock_;
    const std::uint64_t before = app::SavedValues::writes();
    // 100 delayed updates of one key. The next immediate read already sees 100, yet the file does
    // not exist and the write counter has not moved.
    for (int i = 1; i <= 100; ++i) CommonHelper::updateDataLaterWithName(12, "MaxMsgID1_5_0", Value(i));
    EXPECT_EQ(CommonHelper::updateDataWithName(12, "MaxMsgID1_5_0", Value()).int64Value(), 100);
    EXPECT_FALSE(platform::sandbox::fileExists(updateDataPath()));
    EXPECT_EQ(app::SavedValues::writes(), before);

    // The burst's second passes: one write.
    clock->advance(app::SavedValues::kLaterDelay);
    // Advancing the manual clock only makes the timer due. runUntil runs the dispatch loop until
    // the counter rises, with 5 as its limit.
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return app::SavedValues::writes() == before + 1; }, 5));
    EXPECT_EQ(platform::plist::readFile(updateDataPath()).get("12").get("MaxMsgID1_5_0").int64Value(), 100);

    // A value written at once takes the waiting ones along.
    for (int i = 101; i <= 150; ++i) CommonHelper::updateDataLaterWithName(12, "MaxMsgID1_5_0", Value(i));
    // The counter rises by exactly one here, so the waiting 150 and the new 77 go to disk in the
    // same write.
    EXPECT_TRUE(CommonHelper::updateDataWithName("12", "MaxPostID_3", 77).isAbsent());
    EXPECT_EQ(app::SavedValues::writes(), before + 2);
    Value stored = platform::plist::readFile(updateDataPath());
    EXPECT_EQ(stored.get("12").get("MaxMsgID1_5_0").int64Value(), 150);
    EXPECT_EQ(stored.get("12").get("MaxPostID_3").int64Value(), 77);
    CommonHelper::flushUpdateData(true);  // nothing waits: no write
    EXPECT_EQ(app::SavedValues::writes(), before + 2);

    // A stop, the background or the exit: written before the call returns.
    CommonHelper::updateDataLaterWithName(Value(), "LastSeen", Value(7));
    // flushUpdateData(true) writes before it returns, so the counter and file can be checked right
    // after it.
    CommonHelper::flushUpdateData(true);
    EXPECT_EQ(app::SavedValues::writes(), before + 3);
    stored = platform::plist::readFile(updateDataPath());
    EXPECT_EQ(stored.get("LastSeen").int64Value(), 7);
    EXPECT_EQ(stored.get("12").get("MaxMsgID1_5_0").int64Value(), 150);
    // The burst's timer was dropped with the flush: nothing more is written.
    clock->advance(app::SavedValues::kLaterDelay);
    // drainMain runs what is queued on the main queue; a timer still scheduled would fire here and
    // raise the counter.
    platform::dispatch::drainMain();
    CommonHelper::flushUpdateData(true);
    EXPECT_EQ(app::SavedValues::writes(), before + 3);
}

TEST_F(CommonHelperTest, DeviceIdIsStableAndSurvivesWipedDocuments) {
    std::string id = CommonHelper::udid();
    // The id must be upper-case version-4 UUID text: 4 opens the third group, and 8, 9, A or B
    // opens the fourth.
    platform::text::Regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    EXPECT_EQ(uuid.numberOfMatches(id), 1u) << id;
    EXPECT_EQ(CommonHelper::udid(), id);
    // Deleting the whole Documents folder leaves the id unchanged, so it is not kept only under
    // Documents. Another group name yields another id.
    platform::sandbox::removeItem(platform::sandbox::documents());
    EXPECT_EQ(CommonHelper::udid(), id);
    EXPECT_NE(CommonHelper::udid("group.other"), id);
    // stringWithUUID makes a new value on every call.
    EXPECT_NE(CommonHelper::stringWithUUID(), CommonHelper::stringWithUUID());
}

TEST(CommonHelperIpTest, Table) {
    struct Case {
        Value text;
        bool ip;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"192.168.1.10", true, 0xC0A8010Au},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"10.0.199.249", true, 0x0A00C7F9u},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"01.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4\n", false, 0},
        {"a.b.c.d", false, 0},
        {"", false, 0},
        {Value(), false, 0},
        {Value::null(), false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommonHelper::isIP(c.text), c.ip) << c.text.description();
        EXPECT_EQ(CommonHelper::ipToUInt32(c.text), c.value) << c.text.description();
    }
    // uInt32ToIP reverses the packing and writes each byte in decimal without padding.
    EXPECT_EQ(CommonHelper::uInt32ToIP(0xC0A8010Au), "192.168.1.10");
    EXPECT_EQ(CommonHelper::uInt32ToIP(0), "0.0.0.0");
}

TEST_F(CommonHelperTest, FilesInAppFiles) {
    // Removing something that is not there answers false, both by full path and by AppFiles name.
    EXPECT_FALSE(CommonHelper::removeFileAtPath(platform::sandbox::join(sandbox_.path(), "missing")));
    EXPECT_FALSE(CommonHelper::removeFileAtAppFiles("missing"));
    std::string path = CommonHelper::getAppFilesPath("voice.spx");
    // getAppFilesPath places the name under Documents/AppFiles.
    EXPECT_EQ(path, platform::sandbox::join(platform::sandbox::documents(), "AppFiles/voice.spx"));
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(path, "x"));
    EXPECT_TRUE(CommonHelper::fileExistsAtAppFiles("voice.spx"));
    EXPECT_TRUE(CommonHelper::removeFileAtAppFiles("voice.spx"));
    EXPECT_FALSE(CommonHelper::fileExistsAtPath(path));
}

TEST_F(CommonHelperTest, DatabaseHandlesAreNewAndUnopened) {
    // database() builds a new handle on each call, not yet opened. Every handle points at
    // Documents/CoreDatabase.db.
    auto a = CommonHelper::database();
    auto b = CommonHelper::database();
    EXPECT_NE(a.get(), b.get());
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(a->path(), platform::sandbox::join(platform::sandbox::documents(), "CoreDatabase.db"));
}

TEST_F(CommonHelperTest, FormatDateTime) {
    // Against the clock at 2016-03-10 15:00, the 10th is today, the 9th yesterday and the 8th the
    // day before. Other dates this year show month-day and time, even the future 12-31, and other
    // years add a two-digit year. Empty text gets its own message, and text without a time comes
    // back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"2016-03-10 08:05:09", "今天 08:05"},
        {"2016-03-09 23:59:00", "昨天 23:59"},
        {"2016-03-08 00:00:00", "前天 00:00"},
        {"2016-03-07 12:30:00", "03-07 12:30"},
        {"2016-12-31 09:00:00", "12-31 09:00"},
        {"2014-12-31 23:59:00", "14-12-31 23:59"},
        {"", "无时间信息"},
        {"2016-03-10", "2016-03-10"},
    };
    for (auto [text, shown] : cases) EXPECT_EQ(CommonHelper::formatDateTime(text), shown) << text;
}

TEST_F(CommonHelperTest, DateTextsFollowTheClock) {
    // 9*3600+61 = 32461 seconds after 15:00:00 passes midnight, so 24:01:01 becomes 00:01:01 on
    // the 11th. The optional third argument swaps the output format.
    EXPECT_EQ(CommonHelper::getCurTimeByAddingTimeInterval(0), "2016-03-10 15:00:00");
    EXPECT_EQ(CommonHelper::getCurTimeByAddingTimeInterval(9 * 3600 + 61), "2016-03-11 00:01:01");
    EXPECT_EQ(CommonHelper::getCurTimeByAddingTimeInterval(-86400, "yyyyMMdd"), "20160309");

    // The default format is full date and time, and parsing is strict. A missing time, other
    // separators or trailing characters all give no date.
    auto date = CommonHelper::dateFromString("2016-03-10 15:00:00");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->seconds, kNow);
    // A date-only format gives local midnight, 15 hours before the fixed moment.
    EXPECT_EQ(CommonHelper::dateFromString("20160310", "yyyyMMdd")->seconds, kNow - 15 * 3600);
    for (const char* bad : {"", "2016-03-10", "2016/03/10 15:00:00", "2016-03-10 15:00:00x"})
        EXPECT_FALSE(CommonHelper::dateFromString(bad)) << bad;
}

TEST_F(CommonHelperTest, RememberedAccountKeepsPasswordOutOfTheList) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Seed list of three accounts; "c" carries an old password and an extra key that saving must
    // keep.
    defaults.setObject("LoginUserList",
                       Value::array({Value::dictionary({{"Username", "a"}, {"Password", ""}}),
                                     Value::dictionary({{"Username", "c"}, {"Password", "old"}, {"Extra", 1}}),
                                     Value::dictionary({{"Username", "b"}, {"Password", ""}})}));

    // Saving moves the account to the front and keeps the others' order. It sets AutoLogin, blanks
    // Password in the list, and keeps the password apart for rememberedPassword.
    Value list = CommonHelper::saveUserInfo(true, "c", "pw-Secret-77");
    ASSERT_EQ(list.count(), 3u);
    const char* order[] = {"c", "a", "b"};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list.at(i).get("Username").string(), order[i]);
    EXPECT_EQ(list.at(0).get("Password").string(), "");
    EXPECT_TRUE(list.at(0).get("AutoLogin").boolValue());
    EXPECT_EQ(list.at(0).get("Extra").int64Value(), 1);
    EXPECT_EQ(CommonHelper::rememberedPassword("c"), "pw-Secret-77");

    std::string prefs;
    // The preferences file on disk must hold neither the new password nor the old one from the
    // seed list.
    ASSERT_TRUE(platform::sandbox::readFile(defaults.path(), prefs));
    EXPECT_EQ(prefs.find("pw-Secret-77"), std::string::npos);
    EXPECT_EQ(prefs.find("old"), std::string::npos);

    // Without auto sign-in the password is forgotten.
    list = CommonHelper::saveUserInfo(false, "c", "pw-Secret-77");
    EXPECT_EQ(list.count(), 3u);
    EXPECT_FALSE(list.at(0).get("AutoLogin").boolValue());
    EXPECT_EQ(CommonHelper::rememberedPassword("c"), "");
    // Names differing in case are two accounts.
    EXPECT_EQ(CommonHelper::saveUserInfo(false, "C", "").count(), 4u);
}

TEST(CommonHelperDeviceTest, ModelsShakesDistancesAndNames) {
    // Unknown ids such as iPhone8,1 come back unchanged.
    EXPECT_EQ(CommonHelper::deviceVersion("iPhone3,2"), "Verizon iPhone 4");
    EXPECT_EQ(CommonHelper::deviceVersion("iPhone6,2"), "iPhone 5S");
    EXPECT_EQ(CommonHelper::deviceVersion("x86_64"), "Simulator");
    EXPECT_EQ(CommonHelper::deviceVersion("iPhone8,1"), "iPhone8,1");
    EXPECT_GT(CommonHelper::systemVersion(), 0.0);

    using A = CommonHelper::Acceleration;
    // With threshold 1, a change of 2 on one axis is not a shake, but 2 on two axes is, whatever
    // the sign. A change of exactly 1 on all three axes is not, since the threshold must be
    // exceeded.
    EXPECT_FALSE(CommonHelper::accelerationIsShaked(A{0, 0, 0}, A{2, 0, 0}, 1));
    EXPECT_TRUE(CommonHelper::accelerationIsShaked(A{0, 0, 0}, A{2, 0, -2}, 1));
    EXPECT_FALSE(CommonHelper::accelerationIsShaked(A{0, 0, 0}, A{1, 1, 1}, 1));

    // Straight-line distance between points: a 3 by 4 offset gives 5.
    EXPECT_FLOAT_EQ(CommonHelper::spaceToPoint({3, 4}, {0, 0}), 5.0f);

    Value device = Value::dictionary(
        {{"ID", 7},
         {"Channels", Value::array({Value::dictionary({{"Name", "大门"}}), Value::dictionary({{"Name", "操场"}})})}});
    // With the flag, the id comes first in brackets, followed by the channel names joined by
    // commas. A device without channels gives just the bracketed id.
    EXPECT_EQ(CommonHelper::getFullDeviceName(device, true), "[7]大门,操场");
    EXPECT_EQ(CommonHelper::getFullDeviceName(device, false), "大门,操场");
    EXPECT_EQ(CommonHelper::getFullDeviceName(Value::dictionary({{"ID", "D1"}}), true), "[D1]");
}

TEST(CommonHelperEscapeTest, ForwardsToTheUrlEscaping) {
    // Reserved characters and space become %XX, and the Chinese character becomes its three UTF-8
    // bytes. Decoding reads + as a space.
    EXPECT_EQ(CommonHelper::encodeToPercentEscapeString("a&b=c 中"), "a%26b%3Dc%20%E4%B8%AD");
    EXPECT_EQ(CommonHelper::decodeFromPercentEscapeString("a+b%20%E4%B8%AD"), "a b 中");
}

// Counts callbacks, so the test can see whether performSelector reached the object.
struct Listener {
    int calls = 0;
    void didSelPageIndexCallback(int) { ++calls; }
};

TEST(CommonHelperGuardTest, MessagesReachOnlyLiveDelegates) {
    auto listener = std::make_shared<Listener>();
    std::weak_ptr<Listener> weak = listener;
    // performSelector runs the call only while the weak pointer still locks to a live object.
    // After reset, and for an empty weak pointer, the call is skipped.
    CommonHelper::performSelector(weak, [](Listener& l) { l.didSelPageIndexCallback(1); });
    EXPECT_EQ(listener->calls, 1);
    listener.reset();
    bool reached = false;
    CommonHelper::performSelector(weak, [&](Listener&) { reached = true; });
    EXPECT_FALSE(reached);
    CommonHelper::performSelector(std::weak_ptr<Listener>(), [&](Listener&) { reached = true; });
    EXPECT_FALSE(reached);
}

}  // namespace
