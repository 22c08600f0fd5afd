// The device decoder on the testbed's H.264 clips: every frame in order with its
// stamped number read back from the planes, the plane sizes, corrupt input, the
// bounded repeat before the first picture, and screenshots sized from the
// picture. Then the decoder queue: pictures to the main thread in order, stops
// and new set-ups dropping what is on the way, and its bounded frame queue.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devices/VideoDataQueue.h"
#include "devices/VideoDecoder.h"
#include "devices/VideoDecoderQueue.h"
#include "platform/dispatch/Dispatch.h"
#include "testbed/FrameStamp.h"
#include "testbed/MediaClips.h"

using namespace devices;

namespace {

// The cache is a function-local static, so it is built once on the first call and shared by every
// test in the process. Each size asks it for its own clip.
std::shared_ptr<const testbed::media::H264Clip> clipOf(int width, int height) {
    static testbed::media::ClipCache cache(TESTBED_MEDIA_CACHE);
    return cache.h264({width, height, 25, 100, 25});
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The bytes are copied into a shared, immutable buffer, so the queue can hold a payload after the
// caller's string is gone.
DevicePayload payloadOf(const std::string& s) { return std::make_shared<const platform::Bytes>(s.begin(), s.end()); }

// Returns -1 when no stamp can be read, so an unreadable picture fails the comparison with any
// frame index instead of stopping the test. The row stride is passed as the width because the
// converted planes carry no line padding.
long stampOf(const VideoFrame& f) {
    const auto n = testbed::stamp::read(f.luma.data(), int(f.width), int(f.width), int(f.height));
    return n ? long(*n) : -1;
}

class VideoDecoderTest : public ::testing::Test {
protected:
    // An ASSERT failure in SetUp skips the test body. The later tests rely on a clip of exactly
    // 100 frames that opens with a key frame.
    void SetUp() override {
        clip = clipOf(640, 360);
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->frames.size(), 100u);
        ASSERT_TRUE(clip->frames[0].key);
    }
    // The span points into the clip's string and is valid only while `clip` holds the clip.
    std::span<const std::uint8_t> frame(std::size_t i) const { return bytesOf(clip->frames[i].bytes); }

    std::shared_ptr<const testbed::media::H264Clip> clip;
};

// The decoder refuses data until it has a nonzero size, and empty input is refused even after
// that.
TEST_F(VideoDecoderTest, NothingDecodesBeforeASizeIsSetUp) {
    VideoDecoder d;
    EXPECT_EQ(d.frameWidth(), 0u);
    DecodedPicture p;
    EXPECT_FALSE(d.decodeDataToFrame(frame(0), p));
    EXPECT_TRUE(p.isEmpty());
    d.setupDecoder(0, 360);  // a width of 0 sets nothing up
    EXPECT_EQ(d.frameHeight(), 0u);
    EXPECT_FALSE(d.decodeDataToFrame(frame(0), p));
    // A count of zero shows that the refused calls never handed a packet to the decoder.
    EXPECT_EQ(d.packetsSent(), 0u);
    d.setupDecoder(640, 360);
    EXPECT_FALSE(d.decodeDataToFrame({}, p));
    EXPECT_TRUE(d.decodeDataToFrame(frame(0), p));
}

TEST_F(VideoDecoderTest, EveryFrameGivesItsPictureInOrderAtOnce) {
    VideoDecoder d;
    d.setupDecoder(640, 360);
    // Each packet must yield its own picture on that same call. The chroma planes are half the
    // size in each direction: 640x360 gives 320x180.
    for (std::size_t i = 0; i < clip->frames.size(); ++i) {
        SCOPED_TRACE(i);
        DecodedPicture p;
        ASSERT_TRUE(d.decodeDataToFrame(frame(i), p));
        const VideoFrame f = d.convertFrameToYUV(p);
        ASSERT_EQ(f.width, 640u);
        ASSERT_EQ(f.height, 360u);
        ASSERT_EQ(f.luma.size(), 640u * 360);
        ASSERT_EQ(f.chromaB.size(), 320u * 180);
        ASSERT_EQ(f.chromaR.size(), 320u * 180);
        ASSERT_EQ(stampOf(f), long(i));
    }
    // One packet a picture: the first key frame needed no repeat.
    EXPECT_EQ(d.packetsSent(), clip->frames.size());
}

TEST_F(VideoDecoderTest, A720pPictureHasItsThreePlanes) {
    auto hd = clipOf(1280, 720);
    ASSERT_TRUE(hd);
    VideoDecoder d;
    d.setupDecoder(1280, 720);
    const auto f = d.decodeDataToYUV(bytesOf(hd->frames[0].bytes));
    ASSERT_TRUE(f);
    // 1280*720 = 921600 luma bytes, and each chroma plane is 640*360 = 230400.
    EXPECT_EQ(f->luma.size(), 921600u);
    EXPECT_EQ(f->chromaB.size(), 230400u);
    EXPECT_EQ(f->chromaR.size(), 230400u);
    EXPECT_EQ(stampOf(*f), 0);
}

// A 4:2:0 frame made here, each row of each plane filled with its own value,
// behind line sizes wider than the picture.
DecodedPicture madePicture(int w, int h, AVPixelFormat format) {
    AVFrame* f = av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = format;
    av_frame_get_buffer(f, 64);
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes of a 4:2:0 frame have (h+1)/2 rows: 144 for h = 287. In 4:4:4 every
        // plane has h rows.
        const int rows = format == AV_PIX_FMT_YUV444P || plane == 0 ? h : (h + 1) / 2;
        // Each row is filled across its whole line size, padding included. The value is plane*80 +
        // r masked to a byte, so chroma-B row 3 holds 83.
        for (int r = 0; r < rows; ++r)
            std::memset(f->data[plane] + std::ptrdiff_t(r) * f->linesize[plane], (plane * 80 + r) & 0xff,
                        std::size_t(f->linesize[plane]));
    }
    // `p` is read after `f` is freed on the next line, so the picture must keep its own reference
    // to the frame.
    DecodedPicture p = DecodedPicture::referencing(f);
    av_frame_free(&f);
    return p;
}

// The chroma planes round down: 352/2 = 176 and 287/2 = 143, even though the frame had 144 chroma
// rows.
TEST_F(VideoDecoderTest, PlanesArePackedWithoutTheLinePaddingAndOddSizesRoundDown) {
    VideoDecoder d;
    const DecodedPicture p = madePicture(352, 287, AV_PIX_FMT_YUV420P);
    ASSERT_GT(p.frame()->linesize[0], 352);
    const VideoFrame f = d.convertFrameToYUV(p);
    EXPECT_EQ(f.width, 352u);
    EXPECT_EQ(f.height, 287u);
    ASSERT_EQ(f.luma.size(), 352u * 287);
    ASSERT_EQ(f.chromaB.size(), 176u * 143);
    ASSERT_EQ(f.chromaR.size(), 176u * 143);
    for (std::size_t r = 0; r < 287; ++r) {
        // Checking the first and last pixel of each packed row catches a copy that used the padded
        // line size as its stride. Such a copy would shift later rows, and their values would no
        // longer match r.
        ASSERT_EQ(f.luma[r * 352], r & 0xff) << r;
        ASSERT_EQ(f.luma[r * 352 + 351], r & 0xff) << r;
    }
    for (std::size_t r = 0; r < 143; ++r) {
        // Chroma-B rows were filled with 80+r and chroma-R rows with 160+r.
        ASSERT_EQ(f.chromaB[r * 176 + 175], (80 + r) & 0xff) << r;
        ASSERT_EQ(f.chromaR[r * 176], (160 + r) & 0xff) << r;
    }
    EXPECT_TRUE(f.planes().isValid());
}

TEST_F(VideoDecoderTest, PicturesInOtherLayoutsAreConvertedTo420) {
    VideoDecoder d;
    // A 4:4:4 input gives 4:2:0 chroma planes of half width and half height (32x24), not a copy of
    // the full-size planes.
    const VideoFrame f = d.convertFrameToYUV(madePicture(64, 48, AV_PIX_FMT_YUV444P));
    EXPECT_EQ(f.luma.size(), 64u * 48);
    EXPECT_EQ(f.chromaB.size(), 32u * 24);
    EXPECT_EQ(f.chromaR.size(), 32u * 24);
    EXPECT_TRUE(f.planes().isValid());
    // An empty picture gives an empty frame, never planes of another size.
    EXPECT_TRUE(d.convertFrameToYUV(DecodedPicture()).isEmpty());
    EXPECT_TRUE(d.decodeFrameToImage(DecodedPicture()).isNull());
}

TEST_F(VideoDecoderTest, CorruptH264GivesNoPictureAndNoCrash) {
    // The fixed seed makes the noise the same on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = char(random());
        return s;
    };
    const std::string& key = clip->frames[0].bytes;
    const std::string& p1 = clip->frames[1].bytes;
    // The parameter sets of the key frame and then its slice scrambled.
    const std::size_t slice = key.find(std::string("\x00\x00\x01\x65", 4));
    ASSERT_NE(slice, std::string::npos);
    std::string scrambled = key;
    // The scrambling starts six bytes after the slice's start code. This keeps the four-byte code,
    // the unit header and one byte after it intact.
    for (std::size_t i = slice + 6; i < scrambled.size(); ++i) scrambled[i] = char(random());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"noise", noise(4000)},
        {"zeros", std::string(1000, '\0')},
        {"start codes only", std::string("\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x01", 11)},
        {"filler unit", std::string("\x00\x00\x00\x01\x0c", 5)},
        {"a P-frame without its key frame", p1},
        {"parameter sets alone", key.substr(0, slice)},
        {"key frame cut after the slice header", key.substr(0, slice + 8)},
        {"noise behind a start code", std::string("\x00\x00\x00\x01\x65", 5) + noise(3000)},
        {"key frame with its slice scrambled", scrambled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh decoder for each case keeps one bad input from affecting the next. Decoding key
        // frame 25 afterwards shows that the decoder has recovered.
        VideoDecoder d;
        d.setupDecoder(640, 360);
        DecodedPicture p;
        EXPECT_FALSE(d.decodeDataToFrame(bytesOf(c.bytes), p));
        EXPECT_TRUE(p.isEmpty());
        // The stream's next key frame decodes as ever.
        ASSERT_TRUE(d.decodeDataToFrame(frame(25), p));
        EXPECT_EQ(stampOf(d.convertFrameToYUV(p)), 25);
    }
}

TEST_F(VideoDecoderTest, APacketIsDecodedAgainOnlyUntilTheFirstPictureAndBoundedly) {
    VideoDecoder d;
    d.setupDecoder(640, 360);
    DecodedPicture p;
    const std::string junk(64, '\x01');
    EXPECT_FALSE(d.decodeDataToFrame(bytesOf(junk), p));
    // Before the first picture, a packet that gives no picture is sent again up to
    // kMaxRepeatedDecodes more times.
    EXPECT_EQ(d.packetsSent(), std::uint64_t(VideoDecoder::kMaxRepeatedDecodes + 1));
    ASSERT_TRUE(d.decodeDataToFrame(frame(0), p));
    EXPECT_TRUE(d.hasGotPicture());
    const auto sent = d.packetsSent();
    EXPECT_FALSE(d.decodeDataToFrame(bytesOf(junk), p));
    // Once a picture has come out, a failing packet is sent only once.
    EXPECT_EQ(d.packetsSent(), sent + 1);
    // A new set-up waits for its first picture again.
    d.setupDecoder(640, 360);
    EXPECT_FALSE(d.hasGotPicture());
}

TEST_F(VideoDecoderTest, ScreenshotsTakeThePicturesOwnSizeNotTheSetUpSize) {
    VideoDecoder d;
    d.setupDecoder(1280, 720);  // the reply said one size, the stream has another
    DecodedPicture p;
    // Frame 1 is a P-frame and needs the key frame 0 decoded first.
    ASSERT_TRUE(d.decodeDataToFrame(frame(0), p));
    ASSERT_TRUE(d.decodeDataToFrame(frame(1), p));
    const auto image = d.decodeFrameToImage(p);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelWidth(), 640);
    EXPECT_EQ(image.pixelHeight(), 360);
    // The stamped number reads back from the image's grey levels.
    std::vector<std::uint8_t> grey(640 * 360);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t px = image.pixel(x, y);
            // The top byte is alpha and must be opaque.
            EXPECT_EQ(px >> 24, 0xffu);
            // Red, green and blue are weighted 299/587/114 per thousand (the BT.601 luma weights).
            // This turns the image back into grey levels close enough for the stamp reader.
            grey[std::size_t(y) * 640 + std::size_t(x)] =
                std::uint8_t((((px >> 16) & 0xff) * 299 + ((px >> 8) & 0xff) * 587 + (px & 0xff) * 114) / 1000);
        }
    EXPECT_EQ(testbed::stamp::read(grey.data(), 640, 640, 360), std::optional<std::uint32_t>(1));
    // Ten zero bytes decode to no picture, so the image is null.
    EXPECT_TRUE(d.decodeDataToImage(bytesOf(std::string(10, '\0'))).isNull());
}

// ---- The decoder queue ---------------------------------------------------------------

TEST_F(VideoDecoderTest, TheDecoderQueueHandsPicturesToTheMainThreadInOrder) {
    auto q = VideoDecoderQueue::create();
    EXPECT_EQ(q->queue()->label(), "VideoDecoderQueue");
    std::vector<long> stamps;
    bool onMain = true;
    // Pictures arrive through the main thread's dispatch queue. They are only handled while
    // runUntil pumps the main loop.
    q->on_picture = [&](const DecodedPicture& p) {
        onMain = onMain && platform::dispatch::isMainThread();
        stamps.push_back(stampOf(q->decoder().convertFrameToYUV(p)));
    };
    q->render();  // before a set-up: nothing
    q->setup(640, 360);
    EXPECT_TRUE(q->isNeedRender());
    for (std::size_t i = 0; i < 30; ++i) {
        q->enqueue(payloadOf(clip->frames[i].bytes), clip->frames[i].key);
        // One render per enqueued frame lets each frame decode as it arrives.
        q->render();
    }
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return stamps.size() == 30; }, 10));
    std::vector<long> expected;
    for (long i = 0; i < 30; ++i) expected.push_back(i);
    EXPECT_EQ(stamps, expected);
    EXPECT_TRUE(onMain);
    // Every queued frame was consumed by a render.
    EXPECT_EQ(q->count(), 0u);
}

TEST_F(VideoDecoderTest, AStopDropsQueuedFramesAndPicturesOnTheirWay) {
    auto q = VideoDecoderQueue::create();
    int pictures = 0;
    q->on_picture = [&](const DecodedPicture&) { ++pictures; };
    q->setup(640, 360);
    // There are 50 frames queued and ten renders, so 40 frames stay in the queue.
    for (std::size_t i = 0; i < 50; ++i) q->enqueue(payloadOf(clip->frames[i].bytes), clip->frames[i].key);
    for (int i = 0; i < 10; ++i) q->render();
    q->waitUntilIdle();  // decoded, handed to the main thread, not yet drawn
    EXPECT_EQ(q->count(), 40u);
    q->stop();
    EXPECT_FALSE(q->isNeedRender());
    q->render();
    q->waitUntilIdle();
    // Pumping the main loop would deliver any picture still posted. The count staying at zero
    // shows that stop dropped them.
    platform::dispatch::runUntil([] { return false; }, 0.1);
    EXPECT_EQ(pictures, 0);
    EXPECT_EQ(q->count(), 0u);

    // A new set-up: pictures of the earlier one still on their way are dropped,
    // and decoding starts afresh from the new play's key frame.
    q->setup(640, 360);
    for (std::size_t i = 0; i < 5; ++i) {
        q->enqueue(payloadOf(clip->frames[i].bytes), clip->frames[i].key);
        q->render();
    }
    q->waitUntilIdle();
    // This second set-up comes while up to five pictures of the first one may still be posted.
    q->setup(640, 360);
    q->enqueue(payloadOf(clip->frames[25].bytes), true);
    q->render();
    std::vector<long> stamps;
    // The handler is replaced only now, before the main loop runs. Any stale picture from the
    // earlier set-up would therefore land in `stamps` too, so the single entry 25 shows they were
    // dropped.
    q->on_picture = [&](const DecodedPicture& p) { stamps.push_back(stampOf(q->decoder().convertFrameToYUV(p))); };
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return !stamps.empty(); }, 5));
    platform::dispatch::runUntil([] { return false; }, 0.1);
    EXPECT_EQ(stamps, std::vector<long>{25});
}

TEST_F(VideoDecoderTest, PastItsBoundTheQueueDropsToTheNextKeyFrameAndStillDecodes) {
    // The queue holds at most 10 frames.
    auto q = VideoDecoderQueue::create(10);
    std::vector<long> stamps;
    q->on_picture = [&](const DecodedPicture& p) { stamps.push_back(stampOf(q->decoder().convertFrameToYUV(p))); };
    q->setup(640, 360);
    for (std::size_t i = 0; i < 30; ++i) q->enqueue(payloadOf(clip->frames[i].bytes), clip->frames[i].key);
    q->waitUntilIdle();
    // 0..9 queued; 10 passed the bound with no later key queued: all dropped,
    // P-frames refused until the key frame 25.
    EXPECT_EQ(q->count(), 5u);
    EXPECT_EQ(q->droppedCount(), 25u);
    // One render per queued frame decodes all five.
    for (int i = 0; i < 5; ++i) q->render();
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return stamps.size() == 5; }, 5));
    EXPECT_EQ(stamps, (std::vector<long>{25, 26, 27, 28, 29}));
}

// ---- The bounded queue alone -----------------------------------------------------------

TEST(VideoDataQueue, TheBoundDropsToTheNextQueuedKeyFrame) {
    // Frames named by a letter: K key, P predicted; each 10 bytes.
    auto run = [](std::size_t maxFrames, std::size_t maxBytes, const std::string& arrivals) {
        VideoDataQueue q(maxFrames, maxBytes);
        int n = 0;
        for (char c : arrivals) {
            // Every byte of frame n holds n, so its first byte names the frame in `left`.
            auto bytes = std::make_shared<const platform::Bytes>(10, std::uint8_t(n++));
            q.enqueue({bytes, c == 'K'});
        }
        std::string left;
        while (auto p = q.dequeue()) left += std::to_string((*p->bytes)[0]) + (p->keyFrame ? "K " : "P ");
        // Returns what is left in arrival order, together with the drop count.
        return std::make_pair(left, q.droppedCount());
    };
    struct Case {
        const char* name;
        std::size_t maxFrames, maxBytes;
        const char* arrivals;
        const char* left;
        std::uint64_t dropped;
    } cases[] = {
        {"within the bound", 5, 1000, "KPPK", "0K 1P 2P 3K ", 0},
        {"full: the oldest group goes", 4, 1000, "KPPKP", "3K 4P ", 3},
        {"full with no later key: all go, P waits for K", 3, 1000, "KPPPPK", "5K ", 5},
        {"a key frame arriving at the bound starts afresh", 3, 1000, "KPPK", "3K ", 3},
        {"bytes bound", 100, 30, "KPPKPP", "3K 4P 5P ", 3},
        {"one frame larger than the bound", 100, 5, "KP", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [left, dropped] = run(c.maxFrames, c.maxBytes, c.arrivals);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(dropped, c.dropped);
    }
    // The third P passes the bound of 2 with no key frame queued, so the queue waits for a key
    // frame.
    VideoDataQueue q(2, 1000);
    q.enqueue({std::make_shared<const platform::Bytes>(1), false});
    q.enqueue({std::make_shared<const platform::Bytes>(1), false});
    q.enqueue({std::make_shared<const platform::Bytes>(1), false});
    EXPECT_TRUE(q.isWaitingForKeyFrame());
    // clear resets the wait for a key frame as well as the frame and byte counts.
    q.clear();
    EXPECT_FALSE(q.isWaitingForKeyFrame());
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.byteCount(), 0u);
}

}  // namespace
