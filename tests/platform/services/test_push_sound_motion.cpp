// The push stand-in, system sounds through the audio output, and the motion sensor stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/services/MotionManager.h"
#include "platform/services/PushService.h"
#include "platform/services/SystemSound.h"

namespace ps = platform::services;

namespace {

TEST(PushService, RecordsTokenPushesAndTagsWithALaterCompletion) {
    // PushService is one shared instance. Resetting it at the start and again at the end keeps
    // state from passing between tests.
    auto& push = ps::PushService::shared();
    push.reset();
    push.registerDeviceToken({0x00, 0xab, 0xff});
    push.handleRemoteNotification(platform::Value::dictionary({{"aps", platform::Value::dictionary()}}));

    int calls = 0;
    std::set<std::string> seenTags;
    std::string seenAlias;
    // The tags go in unordered and come back to the completion as a sorted std::set. The alias is
    // stored at once, and only the completion is deferred.
    push.setTagsAndAlias({"Platform", "G12", "R7"}, "ID1001",
                         [&](int code, std::set<std::string> tags, std::string alias) {
                             ++calls;
                             EXPECT_EQ(code, 0);
                             seenTags = std::move(tags);
                             seenAlias = std::move(alias);
                         });
    // Like the library's network answer, the completion never runs inside the call.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(push.alias(), "ID1001");
    // Running the main queue's pending work delivers the deferred completion exactly once.
    platform::dispatch::drainMain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenTags, (std::set<std::string>{"G12", "Platform", "R7"}));
    EXPECT_EQ(seenAlias, "ID1001");

    // Clearing both values counts as a second tags-and-alias call, but it leaves the device token
    // and the handled notification in place. Only reset empties the token.
    push.setTagsAndAlias({}, "");  // clearing, without a completion
    EXPECT_TRUE(push.tags().empty());
    EXPECT_TRUE(push.alias().empty());
    EXPECT_EQ(push.tagsAliasCalls(), 2);
    EXPECT_EQ(push.deviceToken(), (platform::Bytes{0x00, 0xab, 0xff}));
    EXPECT_EQ(push.handledNotifications().size(), 1u);
    push.reset();
    EXPECT_TRUE(push.deviceToken().empty());
}

class SystemSoundTest : public ::testing::Test {
protected:
    // Each test gets fresh settings, cleared sound records and its own folder named after the
    // process id, set as SystemSoundsFolder. TearDown resets the settings again and removes the
    // folder.
    void SetUp() override {
        platform::settings::reset();
        ps::resetSystemSoundRecords();
        folder = std::filesystem::temp_directory_path() / ("sf-sounds-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        platform::settings::set("SystemSoundsFolder", folder.string());
    }
    void TearDown() override {
        platform::settings::reset();
        std::filesystem::remove_all(folder);
    }
    std::string pushSound() const { return SF_SOURCE_DIR "/resources/pushmsg.caf"; }
    std::filesystem::path folder;
};

TEST_F(SystemSoundTest, LoadsPlaysAndDisposes) {
    // The loaded count is compared with its value before the call rather than with zero.
    const std::size_t before = ps::loadedSystemSoundCount();
    const ps::SystemSoundID id = ps::createSystemSound(pushSound());
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, ps::kSystemSoundVibrate);
    EXPECT_EQ(ps::loadedSystemSoundCount(), before + 1);
    // No sound card: OpenAL's null device or the silent output; playing never fails.
    ps::playSystemSound(id);
    ps::playSystemSound(id);
    ps::disposeSystemSound(id);
    ps::playSystemSound(id);  // gone: nothing
    // Only the two plays before disposal are recorded. Playing the disposed id adds nothing.
    EXPECT_EQ(ps::playedSystemSounds(), (std::vector<ps::SystemSoundID>{id, id}));
    EXPECT_EQ(ps::loadedSystemSoundCount(), before);
}

// A missing file, a text file, a directory and an empty path each give id 0. Playing id 0 is not
// recorded either.
TEST_F(SystemSoundTest, FilesThatAreNoSoundGiveZero) {
    std::ofstream(folder / "text.caf") << "not a sound at all";
    EXPECT_EQ(ps::createSystemSound((folder / "missing.caf").string()), 0u);
    EXPECT_EQ(ps::createSystemSound((folder / "text.caf").string()), 0u);
    EXPECT_EQ(ps::createSystemSound(folder.string()), 0u);
    EXPECT_EQ(ps::createSystemSound(""), 0u);
    ps::playSystemSound(0);
    EXPECT_TRUE(ps::playedSystemSounds().empty());
}

TEST_F(SystemSoundTest, DamagedAlertFilesAreBoundedByWhatIsThere) {
    std::string caf;
    ASSERT_TRUE(platform::sandbox::readFile(pushSound(), caf));
    ASSERT_GT(caf.size(), 200u);
    const auto data = caf.find("data");
    ASSERT_NE(data, std::string::npos);
    // The cases are cut from the real alert file. "huge" rewrites the 8 bytes after the "data"
    // tag, and "cut" ends right after them. "header" keeps only the first 8 bytes. "nodesc" joins
    // an 8-byte header directly onto the data chunk, with no chunk between them.
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        // A data chunk claiming far more than the file holds plays what is there.
        {"huge.caf",
         caf.substr(0, data + 4) + std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8) + caf.substr(data + 12), true},
        {"cut.caf", caf.substr(0, data + 8), false},
        {"header.caf", caf.substr(0, 8), false},
        {"nodesc.caf", std::string("caff\0\1\0\0", 8) + caf.substr(data), false},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / c.name, std::ios::binary) << c.bytes;
        const auto id = ps::createSystemSound((folder / c.name).string());
        EXPECT_EQ(id != 0, c.loads) << c.name;
        // Every id is played and disposed, including 0 for rejected files, and none of these calls
        // may fail.
        ps::playSystemSound(id);
        ps::disposeSystemSound(id);
    }
}

TEST_F(SystemSoundTest, TheVibrationIsRecordedNotPlayed) {
    // The vibrate id goes into both the vibration count and the played list, without any sound
    // being loaded.
    ps::playSystemSound(ps::kSystemSoundVibrate);
    EXPECT_EQ(ps::vibrationCount(), 1);
    EXPECT_EQ(ps::playedSystemSounds(), (std::vector<ps::SystemSoundID>{ps::kSystemSoundVibrate}));
}

TEST_F(SystemSoundTest, ThePhoneSoundsFolderMapsToTheSetting) {
    std::filesystem::copy_file(pushSound(), folder / "sms-received1.caf");
    EXPECT_EQ(ps::resolveSystemSoundPath("/System/Library/Audio/UISounds/sms-received1.caf"),
              (folder / "sms-received1.caf").string());
    // Only paths under the phone's UISounds folder are mapped to the setting's folder; any other
    // path comes back unchanged.
    EXPECT_EQ(ps::resolveSystemSoundPath("/tmp/x.caf"), "/tmp/x.caf");
    // A name may not climb out of the sounds folder.
    EXPECT_EQ(ps::resolveSystemSoundPath("/System/Library/Audio/UISounds/../../etc/passwd"), "");
    // createSystemSound maps the phone path too, so the copied file loads.
    const auto id = ps::createSystemSound("/System/Library/Audio/UISounds/sms-received1.caf");
    EXPECT_NE(id, 0u);
    ps::disposeSystemSound(id);
}

// The handler sees only samples delivered while updates are active. accelerometerData still takes
// the sample sent after the stop, and availability is reported only once samples have arrived.
TEST(MotionManager, DeliversSamplesWhileActive) {
    ps::MotionManager m;
    EXPECT_FALSE(m.isAccelerometerAvailable());
    std::vector<double> xs;
    m.startAccelerometerUpdates([&](const ps::Acceleration& a) { xs.push_back(a.x); });
    EXPECT_TRUE(m.isAccelerometerActive());
    m.deliverAcceleration({0.5, 0, 1});
    m.stopAccelerometerUpdates();
    m.deliverAcceleration({2, 0, 1});
    EXPECT_EQ(xs, (std::vector<double>{0.5}));
    EXPECT_TRUE(m.isAccelerometerAvailable());
    EXPECT_EQ(m.accelerometerData().x, 2);
}

}  // namespace
