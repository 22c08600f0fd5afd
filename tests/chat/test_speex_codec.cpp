/*
 * Checks the narrowband codec wrapper through its public calls. A quality outside 1 to 10 leaves
 * it closed, so encode and decode both fail. Opens nest as a count that only the matching last
 * close releases. At quality 4 each 160-sample frame encodes to 20 bytes, and input that is not a
 * multiple of 160 is padded with zeros. Decode takes a frame with up to 200 bytes but gives 0
 * samples for longer or cut input. Each test opens its own codec objects, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "chat/SpeexCodec.h"
#include "tests/chat/test_voice_file_support.h"

using chat::SpeexCodec;

namespace {

// Cuts one second of the deterministic speech signal (8000 samples at the default rate) down to
// the first `samples` values.
std::vector<std::int16_t> speech(std::size_t samples) {
    auto pcm = voicetest::speechLikePcm(1.0);
    pcm.resize(samples);
    return pcm;
}

}  // namespace

TEST(SpeexCodec, OpensOnlyWithAQualityFrom1To10) {
    std::int16_t out[160];
    const auto pcm = speech(160);
    // 0 and 11 sit just outside the accepted range and -4 checks a negative; a fresh codec per
    // turn keeps one refused open from affecting the next.
    for (int quality : {0, 11, -4}) {
        SpeexCodec c;
        c.open(quality);
        EXPECT_EQ(c.codecOpenedTimes(), 0) << quality;
        EXPECT_FALSE(c.encode(pcm.data(), 160).has_value()) << quality;
        // While nothing is open, decode must return 0 samples whatever the frame holds.
        const std::uint8_t frame[20] = {};
        EXPECT_EQ(c.decode(frame, 20, out), 0) << quality;
    }
    SpeexCodec c;
    c.open(4);
    // Frame sizes are read only after a valid open; 160 samples is 20 ms at 8000 Hz.
    EXPECT_EQ(c.encodeFrameSize(), 160);
    EXPECT_EQ(c.decodeFrameSize(), 160);
}

TEST(SpeexCodec, OpensAreCountedAndTheLastCloseReleases) {
    const auto pcm = speech(160);
    SpeexCodec c;
    // Two opens and one close leave the count at 1, so encoding still works; the second close
    // brings it to 0 and encoding then fails.
    c.open(4);
    c.open(4);
    c.close();
    EXPECT_EQ(c.codecOpenedTimes(), 1);
    EXPECT_TRUE(c.encode(pcm.data(), 160).has_value());
    c.close();
    EXPECT_EQ(c.codecOpenedTimes(), 0);
    EXPECT_FALSE(c.encode(pcm.data(), 160).has_value());
    c.close();  // one close too many changes nothing
    EXPECT_EQ(c.codecOpenedTimes(), 0);
}

TEST(SpeexCodec, SilenceIsOneFrameOf20BytesAndDecodesTo160Samples) {
    const std::vector<std::int16_t> silence(160, 0);
    SpeexCodec c;
    c.open(4);
    auto frame = c.encode(silence.data(), 160);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 20u);
    std::vector<std::int16_t> out(160, 1234);
    EXPECT_EQ(c.decode(frame->data(), 20, out.data()), 160);
    // Decoded silence need not be exact zeros: every sample within 8 of zero shows that the 1234
    // prefill was overwritten and only a little decoder noise remains.
    for (auto s : out) EXPECT_LE(std::abs(s), 8);
}

TEST(SpeexCodec, SeveralFramesAreEncodedOneByOneAndALastPartialFrameIsPaddedWithSilence) {
    // The exact samples only: a read past them shows up under the sanitizers.
    const auto pcm = speech(330);
    // Two codecs at the same quality, because the encoder carries state from frame to frame; the
    // reference must start from the same fresh state as the whole-buffer encode.
    SpeexCodec whole, byFrame;
    whole.open(4);
    byFrame.open(4);

    // 330 samples round up to 3 frames of 20 bytes, 60 in all.
    auto three = whole.encode(pcm.data(), 330);
    ASSERT_TRUE(three);
    ASSERT_EQ(three->size(), 60u);

    platform::Bytes expected = *byFrame.encode(pcm.data(), 160);
    auto second = *byFrame.encode(pcm.data() + 160, 160);
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<std::int16_t> last(160, 0);
    // last holds samples 320 to 329 followed by 150 zeros, the padding the single call is expected
    // to apply.
    std::copy(pcm.begin() + 320, pcm.end(), last.begin());
    auto third = *byFrame.encode(last.data(), 160);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(*three, expected);
}

TEST(SpeexCodec, DecodeRefusesFramesItCannotHoldOrThatAreCutShort) {
    const auto pcm = speech(160);
    SpeexCodec enc;
    enc.open(4);
    const platform::Bytes frame = *enc.encode(pcm.data(), 160);

    struct Case {
        const char* name;
        std::size_t length;  // of the frame followed by zero bytes, or cut
        int samples;
    };
    // Inputs that start with the whole frame and are at most 200 bytes long decode to 160 samples,
    // since trailing zero bytes are ignored; anything over 200 bytes, or shorter than the 20-byte
    // frame, gives 0.
    const Case cases[] = {
        {"whole frame", 20, 160},
        {"frame padded to the 200-byte buffer", 200, 160},
        {"one byte past the buffer", 201, 0},
        {"far past the buffer", 4096, 0},
        {"half a frame", 10, 0},
        {"one byte", 1, 0},
        {"nothing", 0, 0},
    };
    for (const auto& c : cases) {
        // Takes min(length, 20) bytes of the real frame and the resize pads with zeros up to
        // length: 4096 is the frame plus 4076 zeros, and 10 is only its first half.
        platform::Bytes input(frame.begin(), frame.begin() + std::min(c.length, frame.size()));
        input.resize(c.length, 0);
        // A fresh decoder per case keeps each result independent of what earlier cases fed in.
        SpeexCodec dec;
        dec.open(4);
        std::vector<std::int16_t> out(160);
        EXPECT_EQ(dec.decode(input.data(), static_cast<int>(input.size()), out.data()), c.samples) << c.name;
    }
}
