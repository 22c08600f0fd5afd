// Device sound on OpenAL Soft's null device (which plays in real time): output
// enabled, paused and stopped, buffers queued and taken off, a source that ran
// dry starting afresh, and silence without a device.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/ALPlayer.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AudioSession.h"
#include "tests/support/OpenALChild.h"

using devices::ALPlayer;

namespace {

const std::vector<std::uint8_t> kFrame(320, 0xD5);  // 40 ms of near silence

bool waitFor(const std::function<bool()>& pred, double seconds = 3) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ALPlayerTest : public ::testing::Test {
protected:
    void TearDown() override { platform::settings::reset(); }
};

TEST_F(ALPlayerTest, NothingPlaysBeforePlayAndAFreshPlayerHasNeverPlayed) {
    ALPlayer p;
    ASSERT_TRUE(p.hasDevice());
    EXPECT_EQ(p.playStatus(), -1);
    EXPECT_FALSE(p.isCanOutput());
    p.playFrameData(kFrame);
    EXPECT_EQ(p.queuedCount(), 0);
    EXPECT_EQ(p.playStatus(), -1);
    // The session is set for playback through the speaker.
    auto& session = platform::media::AudioSession::sharedInstance();
    EXPECT_EQ(session.category(), platform::media::AudioSessionCategory::Playback);
    EXPECT_EQ(session.outputPortOverride(), platform::media::AudioSessionPortOverride::Speaker);
    EXPECT_TRUE(session.isActive());
}

TEST_F(ALPlayerTest, PlayQueuesFramesPauseHoldsThemStopDropsThem) {
    ALPlayer p;
    p.play();
    for (int i = 0; i < 10; ++i) p.playFrameData(kFrame);
    EXPECT_EQ(p.playStatus(), 1);
    EXPECT_GE(p.queuedCount(), 8);  // 400 ms queued; hardly any played yet

    p.pause();
    EXPECT_EQ(p.playStatus(), 2);
    const int held = p.queuedCount();
    // Frames given while paused still queue, and nothing plays.
    p.playFrameData(kFrame);
    EXPECT_EQ(p.queuedCount(), held + 1);
    EXPECT_EQ(p.playStatus(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(p.queuedCount(), held + 1);

    // Output again: the next service starts the source.
    p.play();
    EXPECT_FALSE(p.updateQueueBuffer());
    EXPECT_EQ(p.playStatus(), 1);
    // Played buffers are taken off as they finish.
    ASSERT_TRUE(waitFor([&] {
        p.playFrameData();
        return p.queuedCount() < held;
    }));

    p.stop();
    EXPECT_EQ(p.queuedCount(), 0);
    EXPECT_EQ(p.playStatus(), 0);
    EXPECT_FALSE(p.isCanOutput());
    p.playFrameData(kFrame);  // stopped, not paused: dropped
    EXPECT_EQ(p.queuedCount(), 0);
}

TEST_F(ALPlayerTest, ASourceThatRanDryStartsWithTheNewFrameOnly) {
    ALPlayer p;
    p.play();
    p.playFrameData(kFrame);
    // 40 ms of sound: the source runs dry and stops by itself.
    ASSERT_TRUE(waitFor([&] { return p.playStatus() == 0; }));
    EXPECT_EQ(p.queuedCount(), 1);  // played, not yet taken off
    p.playFrameData(kFrame);
    // The played buffer came off before the restart: it is not heard again.
    EXPECT_EQ(p.queuedCount(), 1);
    EXPECT_EQ(p.playStatus(), 1);

    // Run dry again: a service with no new frame takes the played one off and
    // starts nothing.
    ASSERT_TRUE(waitFor([&] { return p.playStatus() == 0; }));
    p.playFrameData();
    EXPECT_EQ(p.queuedCount(), 0);
    EXPECT_EQ(p.playStatus(), 0);
    p.playFrameData(kFrame);
    ASSERT_TRUE(waitFor([&] { return p.playStatus() == 0; }));
    EXPECT_FALSE(p.updateQueueBuffer());
    EXPECT_EQ(p.queuedCount(), 0);
    EXPECT_EQ(p.playStatus(), 0);
}

// Talk pauses the player when one chunk has come and hands it the chunk: the
// pause must hold frames whatever the source did before, though OpenAL's own
// pause does nothing on a source that never started, ran dry or was stopped.
TEST_F(ALPlayerTest, APauseHoldsFramesWhateverTheSourceDidBefore) {
    const struct {
        const char* name;
        std::function<void(ALPlayer&)> before;
    } cases[] = {
        {"never played", [](ALPlayer&) {}},
        {"ran dry",
         [](ALPlayer& p) {
             p.play();
             p.playFrameData(kFrame);
             ASSERT_TRUE(waitFor([&] { return p.playStatus() == 0; }));
         }},
        {"stopped",
         [](ALPlayer& p) {
             p.play();
             p.playFrameData(kFrame);
             p.stop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ALPlayer p;
        c.before(p);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        p.pause();
        EXPECT_EQ(p.playStatus(), 2);
        for (int i = 0; i < 3; ++i) p.playFrameData(kFrame);
        // Held, and nothing played before them is heard again.
        EXPECT_EQ(p.queuedCount(), 3);
        EXPECT_EQ(p.playStatus(), 2);
        // Output again: the first service starts all three, and they play out.
        p.play();
        EXPECT_FALSE(p.updateQueueBuffer());
        EXPECT_EQ(p.playStatus(), 1);
        EXPECT_EQ(p.queuedCount(), 3);
        EXPECT_TRUE(waitFor([&] {
            p.playFrameData();
            return p.queuedCount() == 0;
        }));
    }
}

TEST_F(ALPlayerTest, WithoutASoundDeviceItPlaysSilently) {
    platform::settings::set("AudioOutput", platform::Value("silent"));
    ALPlayer p;
    EXPECT_FALSE(p.hasDevice());
    p.play();
    for (int i = 0; i < 5; ++i) p.playFrameData(kFrame);
    EXPECT_EQ(p.queuedCount(), 0);
    EXPECT_EQ(p.playStatus(), -1);
    EXPECT_TRUE(p.isCanOutput());
    p.pause();
    p.playFrameData(kFrame);
    p.stop();
    EXPECT_EQ(p.queuedCount(), 0);
}

// The child leaves this file beside its configuration once its checks have
// run and held: a child that ran no test, or skipped, also ends with 0.
constexpr const char* kChildRanFile = "child-ran";

// OpenAL can be told of a missing device only before it starts: a child process
// (this program, running the next test alone) finds no driver that opens.
TEST_F(ALPlayerTest, WhereNoDeviceOpensThePlayerStillWorksSilently) {
    char dir[] = "/tmp/al-none-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string conf = std::string(dir) + "/alsoft.conf";
    const bool passed = testsupport::runSelfWithOpenALConf(
        "ALPlayerNoDeviceChild.*", conf, "[general]\ndrivers = nosuchdriver\n", "SF_AL_NO_DEVICE_CHILD");
    const bool ran = std::filesystem::exists(std::filesystem::path(dir) / kChildRanFile);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(passed);
    EXPECT_TRUE(ran) << "the child ran no test";
}

TEST(ALPlayerNoDeviceChild, PlaysSilently) {
    if (!std::getenv("SF_AL_NO_DEVICE_CHILD")) GTEST_SKIP() << "runs as the no-device test's child";
    const char* conf = std::getenv("ALSOFT_CONF");
    ASSERT_TRUE(conf);
    ALPlayer p;
    EXPECT_FALSE(p.hasDevice());
    EXPECT_EQ(p.playStatus(), -1);
    p.play();
    for (int i = 0; i < 5; ++i) p.playFrameData(kFrame);
    EXPECT_FALSE(p.updateQueueBuffer());
    EXPECT_EQ(p.queuedCount(), 0);
    p.pause();
    p.stop();
    ALPlayer second;  // a second player does not try the device again, and works the same
    EXPECT_FALSE(second.hasDevice());
    if (!HasFailure()) std::ofstream(std::filesystem::path(conf).parent_path() / kChildRanFile) << "ran\n";
}

}  // namespace
