// One OpenAL source on the shared playback device (OpenAL Soft's null device,
// which plays in real time): buffers queued and taken off, the source's states,
// what it refuses, and no source where output is silent.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/OpenALSource.h"
#include "test_audio_support.h"

using platform::media::AudioFormat;
using platform::media::OpenALSource;

namespace {

const std::vector<std::uint8_t> k40ms(640, 0);  // 320 mono samples at 8000 Hz

class OpenALSourceTest : public audiotest::AudioTest {};

TEST_F(OpenALSourceTest, BuffersQueuePlayAndComeOffOnceProcessed) {
    auto s = OpenALSource::create();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state(), OpenALSource::State::Initial);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->queueBuffer(k40ms, AudioFormat::voice()));
    EXPECT_EQ(s->queuedCount(), 3);
    EXPECT_EQ(s->processedCount(), 0);
    s->play();
    EXPECT_EQ(s->state(), OpenALSource::State::Playing);
    // 120 ms of sound: then the source runs dry and stops by itself.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (s->state() == OpenALSource::State::Playing && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(s->state(), OpenALSource::State::Stopped);
    EXPECT_EQ(s->processedCount(), 3);
    EXPECT_EQ(s->unqueueProcessed(), 3);
    EXPECT_EQ(s->queuedCount(), 0);

    ASSERT_TRUE(s->queueBuffer(k40ms, AudioFormat::voice()));
    s->play();
    s->pause();
    EXPECT_EQ(s->state(), OpenALSource::State::Paused);
    s->unqueueAll();
    EXPECT_EQ(s->queuedCount(), 0);
    EXPECT_EQ(s->state(), OpenALSource::State::Stopped);
}

TEST_F(OpenALSourceTest, RefusesWhatIsNotWhole16BitFrames) {
    auto s = OpenALSource::create();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->queueBuffer({}, AudioFormat::voice()));
    EXPECT_FALSE(s->queueBuffer(std::vector<std::uint8_t>(3), AudioFormat::voice()));
    EXPECT_FALSE(s->queueBuffer(std::vector<std::uint8_t>(6), AudioFormat{8000, 2, 16}));  // 1.5 stereo frames
    EXPECT_FALSE(s->queueBuffer(k40ms, AudioFormat{8000, 1, 8}));
    EXPECT_TRUE(s->queueBuffer(std::vector<std::uint8_t>(8), AudioFormat{44100, 2, 16}));
    EXPECT_EQ(s->queuedCount(), 1);
}

TEST_F(OpenALSourceTest, NoSourceWhereOutputIsSilent) {
    platform::settings::set("AudioOutput", platform::Value("silent"));
    EXPECT_FALSE(OpenALSource::create());
}

}  // namespace
