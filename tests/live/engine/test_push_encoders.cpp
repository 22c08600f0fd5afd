// The push side's encoders on their own: the AAC encoder's chunks, header and
// rate, and the H.264 encoder read back from its growing files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "../../support/TempSandbox.h"
#include "live/engine/FFmpegAAC2PCMConverter.h"
#include "live/engine/HWEncoder.h"
#include "live/engine/PCM2AACConverter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AssetWriter.h"
#include "tests/live/engine/PushSupport.h"

using namespace live::engine;
using pushtest::pcm;
using pushtest::picture;

namespace {

bool waitFor(const std::function<bool()>& pred, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::uint64_t ptsOf(const platform::Bytes& frame) { return readLE64(frame.data() + 5); }

}  // namespace

// ---- AAC -------------------------------------------------------------------------------------

TEST(PCM2AACConverterTest, ChunksOf2048BytesEachGiveOneFrameStampedByTheBufferThatCompletedIt) {
    struct Case {
        std::size_t bytes;
        std::vector<int> frames;        // frames answered by each call
        std::vector<std::size_t> held;  // bytes held after each call
    };
    const Case cases[] = {
        {1024, {0, 1, 0, 1}, {1024, 0, 1024, 0}},
        {1500, {0, 1, 1, 0, 1}, {1500, 952, 404, 1904, 1356}},
        {2048, {1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        PCM2AACConverter converter;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const double t = 10.0 + 0.01 * double(i);
            auto frames = converter.convertWithSampleBuffer(pcm(c.bytes, t));
            ASSERT_EQ(int(frames.size()), c.frames[i]) << "call " << i;
            EXPECT_EQ(converter.heldBytes(), c.held[i]) << "call " << i;
            for (const auto& f : frames) {
                EXPECT_EQ(f[0], kMediaFrameAudio);
                EXPECT_EQ(ptsOf(f), std::uint64_t(t * 1000000.0));
                const std::uint32_t length = readLE32(f.data() + 1);
                EXPECT_EQ(length + 13, f.size());
                // The ADTS header: 44.1 kHz mono AAC-LC, its length the payload's.
                EXPECT_EQ(f[13], 0xFF);
                EXPECT_EQ(f[14], 0xF1);
                EXPECT_EQ(f[15], 0x50);
                std::array<std::uint8_t, 7> head{};
                std::copy_n(f.begin() + 13, 7, head.begin());
                EXPECT_EQ(PCM2AACConverter::getDataLengthWithADTS(head), length);
            }
        }
    }
}

TEST(PCM2AACConverterTest, ABufferOfMoreThan2048BytesOrNotMonoIsRefusedAndLost) {
    PCM2AACConverter converter;
    EXPECT_TRUE(converter.convertWithSampleBuffer(pcm(4096, 1)).empty());
    EXPECT_EQ(converter.heldBytes(), 0u);
    auto stereo = std::make_shared<platform::media::SampleBuffer>(*pcm(1024, 1));
    stereo->channels = 2;
    EXPECT_TRUE(converter.convertWithSampleBuffer(stereo).empty());
    EXPECT_EQ(converter.heldBytes(), 0u);
    EXPECT_TRUE(converter.convertWithSampleBuffer(nullptr).empty());
}

TEST(PCM2AACConverterTest, TheADTSHeaderOfA200BytePacket) {
    const auto h = PCM2AACConverter::getADTSDataWithPacketLength(200);
    EXPECT_EQ(h, (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x50, 0x40, 0x19, 0xFF, 0xFC}));
    EXPECT_EQ(PCM2AACConverter::getDataLengthWithADTS(h), 207u);
}

// A 48 kHz microphone is resampled: one second of it decodes to one second at
// 44.1 kHz, so it plays at the right speed.
TEST(PCM2AACConverterTest, A48kHzMicrophoneGivesOneSecondOfSoundPerSecond) {
    for (int rate : {44100, 48000, 32000}) {
        SCOPED_TRACE(rate);
        PCM2AACConverter converter;
        FFmpegAAC2PCMConverter decoder;
        std::size_t samples = 0, frames = 0;
        const std::size_t total = std::size_t(rate) * 2 * 2;  // two seconds of 16-bit mono
        for (std::size_t at = 0; at < total; at += 2048) {
            for (auto& f : converter.convertWithSampleBuffer(pcm(2048, double(at) / 2 / rate, rate))) {
                ++frames;
                auto pcmChunks = decoder.decodeDataToData(f, 13);
                ASSERT_TRUE(pcmChunks.has_value());
                for (auto& chunk : *pcmChunks) samples += chunk.size() / 2;
            }
        }
        // Two seconds at 44.1 kHz, less what waits in the encoder (a frame or two).
        EXPECT_NEAR(double(samples), 2 * 44100.0, 3 * 1024.0);
        EXPECT_NEAR(double(frames), 2 * 44100.0 / 1024, 3);
    }
}

// ---- H.264 ----------------------------------------------------------------------------------

// On a manual clock: the encoder's stall check (no bytes for 2 s while
// pictures wait) runs only when a test moves the clock, so a loaded machine's
// slower encoding, or a stall of the whole process, is no encoder failure.
class HWEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::settings::set("VideoEncoderThreads", platform::Value(std::int64_t(1)));
        clock_ = platform::ManualClock::install(platform::Date{1.78e9});
    }
    void TearDown() override { platform::ManualClock::uninstall(); }

    // Feeds pictures one by one, each once the writer has room.
    void feed(HWEncoder& encoder, std::uint32_t first, std::uint32_t count, double t0 = 1000.0, int width = 1280,
              int height = 720) {
        for (std::uint32_t n = first; n < first + count; ++n) {
            const auto p = picture(n, t0 + 0.04 * n, width, height);
            ASSERT_TRUE(waitFor([&] { return encoder.encodeSampleBuffer(p) || encoder.hasFailed(); }))
                << "picture " << n;
            ASSERT_FALSE(encoder.hasFailed()) << "picture " << n << ": " << frames_->why();
        }
    }

    std::shared_ptr<platform::ManualClock> clock_;
    TempSandbox sandbox_;
    std::shared_ptr<pushtest::KeepFrames> frames_ = std::make_shared<pushtest::KeepFrames>();
};

TEST_F(HWEncoderTest, FramesComeInOrderWithTheirCaptureTimesTheFirstAKeyFrameWithSPSAndPPSAndNoSEI) {
    auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames_);
    ASSERT_TRUE(encoder->startup());
    feed(*encoder, 0, 30);
    // A frame is closed by the next one's first unit: 29 of 30 are out.
    ASSERT_TRUE(waitFor([&] { return frames_->count() >= 29; }));
    const auto got = frames_->copy();
    ASSERT_EQ(got.size(), 29u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].pts, 1000.0 + 0.04 * double(i));
        EXPECT_EQ(ptsOf(got[i].bytes), std::uint64_t((1000.0 + 0.04 * double(i)) * 1000000.0));
        EXPECT_EQ(got[i].bytes[0], got[i].key ? kMediaFrameKeyVideo : kMediaFrameVideo);
        for (const auto& unit : pushtest::nalUnits(pushtest::payloadOf(got[i].bytes))) EXPECT_NE(unit[0] & 0x1F, 6);
    }
    ASSERT_TRUE(got[0].key);
    const auto first = pushtest::nalUnits(pushtest::payloadOf(got[0].bytes));
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0][0] & 0x1F, 7);
    EXPECT_EQ(first[1][0] & 0x1F, 8);
    EXPECT_EQ(first[2][0] & 0x1F, 5);
    EXPECT_FALSE(got[1].key);
    encoder->shutdown();
}

// The read-back hands on exactly what libx264 makes of the same pictures.
TEST_F(HWEncoderTest, TheNALUnitsReadBackEqualLibx264sOwnOutput) {
    auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames_);
    encoder->startup();
    constexpr int kPictures = 12;
    feed(*encoder, 0, kPictures);
    ASSERT_TRUE(waitFor([&] { return frames_->count() >= kPictures - 1; }));
    std::vector<platform::Bytes> readBack;
    for (const auto& f : frames_->copy())
        for (auto& unit : pushtest::nalUnits(pushtest::payloadOf(f.bytes)))
            if ((unit[0] & 0x1F) != 7 && (unit[0] & 0x1F) != 8) readBack.push_back(unit);

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(x264, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(x264);
    c->width = 1280;
    c->height = 720;
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = AVRational{1, 90000};
    c->framerate = AVRational{25, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->bit_rate = 800000;
    c->gop_size = 100;
    c->max_b_frames = 0;
    c->profile = FF_PROFILE_H264_HIGH;
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", platform::media::AssetWriter::kPreset, 0);
    av_dict_set(&opts, "tune", platform::media::AssetWriter::kTune, 0);
    av_dict_set(&opts, "profile", "high", 0);
    ASSERT_EQ(avcodec_open2(c, x264, &opts), 0);
    av_dict_free(&opts);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_NV12;
    f->width = 1280;
    f->height = 720;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    AVPacket* p = av_packet_alloc();
    std::vector<platform::Bytes> direct;
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) >= 0) {
            for (auto& unit : pushtest::nalUnits(std::span<const std::uint8_t>(p->data, std::size_t(p->size))))
                if ((unit[0] & 0x1F) != 6) direct.push_back(unit);
            av_packet_unref(p);
        }
    };
    for (int n = 0; n < kPictures - 1; ++n) {
        const auto s = picture(std::uint32_t(n), 1000.0 + 0.04 * n);
        av_frame_make_writable(f);
        for (int y = 0; y < 720; ++y) std::memcpy(f->data[0] + y * f->linesize[0], s->data.data() + y * 1280, 1280);
        for (int y = 0; y < 360; ++y)
            std::memcpy(f->data[1] + y * f->linesize[1], s->data.data() + 1280 * 720 + y * 1280, 1280);
        f->pts = std::llround(0.04 * n * 90000);
        ASSERT_EQ(avcodec_send_frame(c, f), 0);
        drain();
    }
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    ASSERT_EQ(readBack.size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) EXPECT_EQ(readBack[i], direct[i]) << "unit " << i;
    encoder->shutdown();
}

TEST_F(HWEncoderTest, AFileRotatesOnlyPast41943040Bytes) {
    EXPECT_FALSE(HWEncoder::needsRotation(41943040));
    EXPECT_TRUE(HWEncoder::needsRotation(41943041));
    EXPECT_FALSE(HWEncoder::needsRotation(0));
}

// Rotation through all three files and back to the first loses no frame, and
// each key frame after it carries the same SPS and PPS.
TEST_F(HWEncoderTest, RotatingThroughThreeFilesAndBackLosesNoFrameAndKeepsSPSAndPPS) {
    auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames_);
    encoder->setMaxFileSize(60000);
    encoder->startup();
    std::uint32_t fed = 0;
    while (encoder->rotations() < 4 && fed < 400) {
        ASSERT_NO_FATAL_FAILURE(feed(*encoder, fed, 1));
        ++fed;
        // One picture at a time, so each size test sees the file as written.
        ASSERT_TRUE(waitFor([&] { return frames_->count() + 2 >= fed || encoder->hasFailed(); }));
    }
    ASSERT_FALSE(encoder->hasFailed()) << frames_->why();
    EXPECT_EQ(encoder->currentFile(), 2);  // 1 -> 2 -> 3 -> 1 -> 2
    feed(*encoder, fed, 2);
    fed += 2;
    ASSERT_TRUE(waitFor([&] { return frames_->count() + 1 >= fed; }));
    const auto got = frames_->copy();
    ASSERT_EQ(got.size() + 1, fed);
    int keys = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].pts, 1000.0 + 0.04 * double(i)) << "frame " << i;
        if (!got[i].key) continue;
        ++keys;
        const auto units = pushtest::nalUnits(pushtest::payloadOf(got[i].bytes));
        const auto firstUnits = pushtest::nalUnits(pushtest::payloadOf(got[0].bytes));
        ASSERT_GE(units.size(), 2u);
        EXPECT_EQ(units[0], firstUnits[0]);
        EXPECT_EQ(units[1], firstUnits[1]);
    }
    EXPECT_GE(keys, 5);  // each new file begins with a key frame
    for (int n = 1; n <= 3; ++n) {
        if (n == encoder->currentFile()) continue;
        EXPECT_FALSE(
            std::filesystem::exists(platform::sandbox::join(encoder->folder(), HWEncoder::captureFileName(n))));
    }
    encoder->shutdown();
}

// A header that never comes leaves pictures waiting: after 2 s of the clock
// the encoder gives up and says so.
TEST_F(HWEncoderTest, AnEncoderThatNeverDeliversFailsAfterTwoSeconds) {
    auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames_);
    encoder->startup();
    // The header writer takes only a picture of its size: this one leaves the
    // encoder without parameters.
    EXPECT_FALSE(encoder->encodeSampleBuffer(picture(0, 1000.0, 640, 360)));
    feed(*encoder, 1, 3);
    clock_->advance(1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(frames_->failures.load(), 0);
    clock_->advance(1.0);
    EXPECT_TRUE(waitFor([&] { return frames_->failures.load() == 1; }));
    EXPECT_EQ(frames_->count(), 0u);
    encoder->shutdown();
}

// A camera that pauses or ends leaves its last frame waiting for the next
// picture: that is no stall, and pictures after the pause are encoded as before.
TEST_F(HWEncoderTest, APauseInThePicturesIsNotAStall) {
    auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames_);
    encoder->startup();
    feed(*encoder, 0, 10);
    ASSERT_TRUE(waitFor([&] { return frames_->count() >= 9; }));
    for (int i = 0; i < 20; ++i) {
        clock_->advance(0.25);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(frames_->failures.load(), 0);
    feed(*encoder, 10, 5);
    clock_->advance(0.25);
    ASSERT_TRUE(waitFor([&] { return frames_->count() >= 14 || frames_->failures.load() > 0; }));
    EXPECT_EQ(frames_->failures.load(), 0);
    EXPECT_EQ(frames_->count(), 14u);
    encoder->shutdown();
}

// On a busy machine the stall check can run before the reader has heard of
// what the writer put in the file since: pictures wait, the clock has moved on,
// and the bytes are on disk unread. That is a late reader, not a stalled writer.
TEST_F(HWEncoderTest, BytesOnDiskTheReaderHasNotReadYetAreNoStall) {
    auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames_);
    encoder->startup();
    feed(*encoder, 0, 10);
    ASSERT_TRUE(waitFor([&] { return frames_->count() >= 9; }));
    const std::string file = platform::sandbox::join(encoder->folder(), HWEncoder::captureFileName(1));
    auto size = [&] { return std::filesystem::file_size(file); };
    bool written = false;
    // All on the read queue: its change handler cannot run in between.
    encoder->readQueue()->sync([&] {
        const auto before = size();
        feed(*encoder, 10, 3);
        written = waitFor([&] { return size() > before; });
        clock_->advance(HWEncoder::kStallTimeout + 0.5);
        encoder->checkStall();
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(frames_->failures.load(), 0) << frames_->why();
    EXPECT_TRUE(waitFor([&] { return frames_->count() >= 12 || frames_->failures.load() > 0; }));
    EXPECT_EQ(frames_->failures.load(), 0);
    encoder->shutdown();
}

// A writer that stops part way (a disk that fills, a key frame written in
// pieces) leaves bytes the reader cannot use yet. They are progress once, when
// they come, not at every check: the stall is reported 2 s later, once. A new
// input (a rotation) starts from nothing: its bytes are progress even where the
// last file was longer, and the stall is counted from the last of them.
TEST_F(HWEncoderTest, AWriterThatStopsInsideAUnitOrBoxIsReportedOnceAfterTwoSeconds) {
    const std::vector<std::uint8_t> ftyp = {0, 0, 0, 8, 'f', 't', 'y', 'p'};
    const std::vector<std::uint8_t> mdat = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
    const std::vector<std::uint8_t> prefix = {0, 0, 0, 100};  // a unit of 100 bytes
    auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes, std::ios::openmode mode) {
        std::ofstream(path, std::ios::binary | mode)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // A new input opened at once after the first, and what comes to it
        // 1.5 s later (both shorter than the first file).
        std::optional<std::vector<std::uint8_t>> next;
        std::vector<std::uint8_t> later;
        double failsAt = HWEncoder::kStallTimeout;
    };
    const Case cases[] = {
        {"a unit's prefix and 10 of its bytes",
         join({ftyp, mdat, prefix, std::vector<std::uint8_t>(10, 0x41)}),
         {},
         {}},
        {"fewer than 9 bytes before the media box", {0, 0, 0, 8, 'f'}, {}, {}},
        {"a unit's prefix alone", join({ftyp, mdat, prefix}), {}, {}},
        {"a new input, as after a rotation",
         join({ftyp, mdat, prefix, std::vector<std::uint8_t>(10, 0x41)}),
         std::vector<std::uint8_t>{0, 0, 0, 8, 'f'},
         {'t', 'y', 'p'},
         1.5 + HWEncoder::kStallTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames_ = std::make_shared<pushtest::KeepFrames>();
        auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
        encoder->setDelegate(frames_);
        encoder->startup();
        feed(*encoder, 0, 10);
        ASSERT_TRUE(waitFor([&] { return frames_->count() >= 9; }));
        // The reader now follows a file that stopped there, while pictures wait.
        const std::string path = sandbox_ / "stopped.mov", nextPath = sandbox_ / "next.mov";
        write(path, c.bytes, std::ios::trunc);
        if (c.next) write(nextPath, *c.next, std::ios::trunc);
        bool opened = false;
        encoder->readQueue()->sync([&] {
            opened = encoder->openInput(path);
            encoder->checkStall();
            if (c.next) {
                opened = opened && encoder->openInput(nextPath);
                encoder->checkStall();
            }
        });
        ASSERT_TRUE(opened);
        feed(*encoder, 10, 3);
        for (int step = 1; step <= 16; ++step) {
            clock_->advance(0.25);
            if (c.next && step == 6) write(nextPath, c.later, std::ios::app);
            encoder->readQueue()->sync([&] { encoder->checkStall(); });
            EXPECT_EQ(frames_->failures.load(), step * 0.25 < c.failsAt ? 0 : 1) << "after " << step * 0.25 << " s";
        }
        EXPECT_EQ(frames_->why(), "no encoded data for 2 s");
        EXPECT_EQ(frames_->count(), 9u);
        encoder->shutdown();
    }
}

// Boxes the reader refuses end the reading with a failure, not a loop or a
// read past the file.
TEST_F(HWEncoderTest, BoxesSmallerThanTheirHeaderAndA64BitMediaBoxAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"size 4", {0, 0, 0, 4, 'f', 't', 'y', 'p', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"size 0 before mdat", {0, 0, 0, 0, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"64-bit mdat", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 64, 0}},
        {"NAL length beyond bounds", {0, 0, 0, 0, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sandbox_ / "crafted.mov";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        auto keep = std::make_shared<pushtest::KeepFrames>();
        auto encoder = HWEncoder::create(1280, 720, 25, 100, 800000);
        encoder->setDelegate(keep);
        bool opened = false;
        encoder->readQueue()->sync([&] { opened = encoder->openInput(path); });
        ASSERT_TRUE(opened);
        ASSERT_TRUE(waitFor([&] { return keep->failures.load() == 1; }));
        EXPECT_TRUE(encoder->hasFailed());
        encoder->shutdown();
    }
}
