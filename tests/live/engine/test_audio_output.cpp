// Sound: ADTS-framed AAC from FFmpeg's own encoder decoded to 16-bit mono at
// 44,100 Hz, one chunk per AAC frame, nothing at all for a payload that fails
// anywhere; and the byte ring between the pacing and the output, pulled by
// hand and by the real output on OpenAL's null device.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

#include "EngineTestSupport.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/FFmpegAAC2PCMConverter.h"
#include "platform/media/AudioSession.h"

using namespace live::engine;
using platform::Bytes;

namespace {

Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Chunks whose bytes count up, so order and loss show.
Bytes counting(std::size_t n, std::uint8_t& next) {
    Bytes b(n);
    for (auto& x : b) x = next++;
    return b;
}
double rms(const Bytes& pcm) {
    double sum = 0;
    const std::size_t n = pcm.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = std::int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
        sum += s * s;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

TEST(FFmpegAAC2PCMConverterTest, EachAacFrameBecomesOnePieceOfMonoPcm) {
    const auto frames = enginetest::aacFrames(12);
    ASSERT_EQ(frames.size(), 12u);
    FFmpegAAC2PCMConverter converter;
    Bytes pcm;
    for (const auto& f : frames) {
        // As the players pass it: a record whose first 8 bytes are the pts.
        const Bytes record = *enginetest::record(1234, f);
        const auto chunks = converter.decodeDataToData(record, 8);
        ASSERT_TRUE(chunks);
        ASSERT_EQ(chunks->size(), 1u);
        EXPECT_EQ((*chunks)[0].size(), 2048u);  // 1024 samples at the same rate
        pcm.insert(pcm.end(), (*chunks)[0].begin(), (*chunks)[0].end());
    }
    // The tone at 0.4 of full scale comes back (the encoder's first frame is its priming).
    EXPECT_GT(rms(Bytes(pcm.begin() + 8192, pcm.end())), 0.2 * 32767 / std::sqrt(2.0));
}

TEST(FFmpegAAC2PCMConverterTest, PayloadsDecodeWholeOrNotAtAll) {
    const auto frames = enginetest::aacFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    Bytes broken = frames[2];
    std::fill(broken.begin() + 7, broken.end(), 0xFF);  // a good header over a bad frame
    Bytes cut = join({frames[1], frames[2]});
    cut.resize(cut.size() - 3);  // the second frame's length runs past the payload
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<std::size_t> chunks;
    };
    const Case cases[] = {
        {"two frames", join({frames[1], frames[2]}), 2},
        {"second fails", join({frames[1], broken}), std::nullopt},
        {"second cut short", cut, std::nullopt},
        {"no ADTS header", Bytes(frames[1].begin() + 7, frames[1].end()), std::nullopt},
        {"header only", Bytes(frames[1].begin(), frames[1].begin() + 7), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        FFmpegAAC2PCMConverter converter;
        converter.decodeDataToData(frames[0]);  // the priming frame
        const auto got = converter.decodeDataToData(c.payload);
        ASSERT_EQ(got.has_value(), c.chunks.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->size(), *c.chunks) << c.name;
        }
    }
    FFmpegAAC2PCMConverter converter;
    EXPECT_FALSE(converter.decodeDataToData(frames[0], frames[0].size()));  // start at the end
    EXPECT_FALSE(converter.decodeDataToData(frames[0], frames[0].size() + 10));
}

TEST(FFmpegAAC2PCMConverterTest, AStreamThatChangesFormatGetsANewResampler) {
    FFmpegAAC2PCMConverter converter;
    for (const auto& f : enginetest::aacFrames(3)) ASSERT_TRUE(converter.decodeDataToData(f));
    // Stereo at 48 kHz after mono at 44.1: read with the old resampler this
    // would take two planes from one.
    std::size_t samples = 0;
    for (const auto& f : enginetest::aacFrames(6, 48000, 2)) {
        const auto chunks = converter.decodeDataToData(f);
        ASSERT_TRUE(chunks);
        for (const auto& c : *chunks) samples += c.size() / 2;
    }
    // 6 x 1024 samples at 48 kHz are about 5645 at 44.1 kHz, less what the resampler holds.
    EXPECT_GT(samples, 5400u);
    EXPECT_LE(samples, 5646u);
}

class AudioUnitPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::media::AudioSession::sharedInstance().reset(); }
    void TearDown() override { platform::media::AudioSession::sharedInstance().reset(); }
};

TEST_F(AudioUnitPlayerTest, EveryByteIsQueuedInOrderWhateverTheChunkSizes) {
    AudioUnitPlayer player(AudioUnitPlayer::Output::Manual);
    player.play();
    ASSERT_TRUE(player.isPlaying());
    std::uint8_t next = 0;
    const Bytes a = counting(2048, next), b = counting(3000, next), c = counting(2048, next);
    player.render({a, b, c});
    EXPECT_EQ(player.stats().buffered, 7096u);

    // Pulls of any size take exactly what they ask, in order.
    Bytes out(4096);
    player.pull(out);
    EXPECT_EQ(out, join({a, Bytes(b.begin(), b.begin() + 2048)}));
    Bytes rest(4096);
    player.pull(rest);
    const Bytes tail = join({Bytes(b.begin() + 2048, b.end()), c});
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), rest.begin()));
    EXPECT_TRUE(std::all_of(rest.begin() + std::ptrdiff_t(tail.size()), rest.end(), [](auto x) { return x == 0; }));
    const auto s = player.stats();
    EXPECT_EQ(s.bytesPlayed, 7096u);
    EXPECT_EQ(s.bytesDropped, 0u);
    EXPECT_EQ(s.underruns, 1u);  // the last pull ran dry
}

TEST_F(AudioUnitPlayerTest, ALatePieceCostsSilenceOnceAndNothingAfterIt) {
    AudioUnitPlayer player(AudioUnitPlayer::Output::Manual);
    player.play();
    std::uint8_t next = 0;
    Bytes out(2048);
    player.pull(out);  // before any sound: silence, not an underrun
    EXPECT_EQ(player.stats().underruns, 0u);
    player.render({counting(2048, next)});
    player.pull(out);
    player.pull(out);  // the next piece is late
    EXPECT_EQ(out, Bytes(2048, 0));
    const Bytes late = counting(2048, next), then = counting(2048, next);
    player.render({late});
    player.render({then});
    player.pull(out);
    EXPECT_EQ(out, late);
    player.pull(out);
    EXPECT_EQ(out, then);
    EXPECT_EQ(player.stats().underruns, 1u);
    EXPECT_EQ(player.stats().bytesPlayed, 3u * 2048u);
}

TEST_F(AudioUnitPlayerTest, AFullRingDropsTheOldestSound) {
    AudioUnitPlayer player(AudioUnitPlayer::Output::Manual);
    player.play();
    std::uint8_t next = 0;
    std::vector<Bytes> pieces;
    for (std::size_t i = 0; i < AudioUnitPlayer::kRingBytes / 2048 + 3; ++i) pieces.push_back(counting(2048, next));
    player.render(pieces);
    const auto s = player.stats();
    EXPECT_EQ(s.buffered, AudioUnitPlayer::kRingBytes);
    EXPECT_EQ(s.bytesDropped, 3u * 2048u);
    Bytes out(2048);
    player.pull(out);
    EXPECT_EQ(out, pieces[3]);  // the newest sound is kept
    // One chunk larger than the ring keeps its newest part.
    player.render({counting(AudioUnitPlayer::kRingBytes + 100, next)});
    EXPECT_EQ(player.stats().buffered, AudioUnitPlayer::kRingBytes);
}

TEST_F(AudioUnitPlayerTest, StoppedPlayersTakeNothingAndPlayStartsEmpty) {
    AudioUnitPlayer player(AudioUnitPlayer::Output::Manual);
    std::uint8_t next = 0;
    player.render({counting(2048, next)});
    EXPECT_EQ(player.stats().buffered, 0u);
    player.play();
    player.play();  // twice: still one player, still playing
    EXPECT_TRUE(player.isPlaying());
    const auto& session = platform::media::AudioSession::sharedInstance();
    EXPECT_EQ(session.category(), platform::media::AudioSessionCategory::PlayAndRecord);
    EXPECT_TRUE(session.defaultsToSpeaker());
    EXPECT_TRUE(session.isActive());
    player.render({counting(2048, next)});
    player.stop();
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    player.play();
    EXPECT_EQ(player.stats().buffered, 0u);  // what was queued went with the stop
}

// The device's own pulls take every byte, and none is dropped. Their pace is the
// mixer's: after a stall of its thread it mixes what it owes at once, so the wall
// clock cannot judge it here (the pulls themselves are the manual output's cases).
TEST_F(AudioUnitPlayerTest, TheDeviceOutputTakesEveryByteAndStartsAgainAfterClearUp) {
    AudioUnitPlayer player;  // OpenAL's null device
    player.play();
    ASSERT_TRUE(player.isPlaying());
    std::uint8_t next = 0;
    // 0.3 s of sound, handed over in odd sizes.
    std::vector<Bytes> chunks;
    for (int i = 0; i < 13; ++i) chunks.push_back(counting(2048 - 2 * std::size_t(i % 3), next));
    std::size_t total = 0;
    for (const auto& c : chunks) total += c.size();
    const auto t0 = std::chrono::steady_clock::now();
    player.render(chunks);
    while (player.stats().bytesPlayed < total && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(player.stats().bytesPlayed, total);
    EXPECT_EQ(player.stats().bytesDropped, 0u);
    player.stop();
    player.clearUp();
    player.play();  // a new output after clearUp
    EXPECT_TRUE(player.isPlaying());
}

}  // namespace
