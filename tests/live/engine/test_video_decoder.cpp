// The engine's H.264 decoder on the testbed's stamped clips: every picture
// comes out in order with its own frame number, the 8 bytes of pts are
// skipped, the planes are packed row by row, repeats before the first picture
// are bounded, and pictures FFmpeg hands over in other layouts are converted
// rather than read past their planes.

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "EngineTestSupport.h"
#include "live/engine/FFmpegVideoDecoder.h"
#include "testbed/FrameStamp.h"

using namespace live::engine;
using platform::Bytes;

namespace {

// Checks FFmpegVideoDecoder end to end: stamped H.264 clips are wrapped with a pts by item and fed
// through decodeDataToYUV or decodeDataToImage, and the frame number read back from each packed
// luma plane proves order. The counts from packetsDecoded and the isGotPicture flag show how many
// decodes each call ran and whether the context has produced its first picture, which setupDecoder
// resets. makeFrame builds padded AVFrames in several pixel formats, owned by FramePtr, so that
// convertFrameToYUV can be tested without a decode.
Bytes item(std::uint64_t pts, const std::string& accessUnit) {
    return *enginetest::record(pts, enginetest::bytesOf(accessUnit));
}

// Frees the frame and its buffers through av_frame_free, so a FramePtr owns any frame from
// av_frame_alloc, including one with no buffers.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Returns null if buffer allocation fails; with align 64 each linesize can exceed the width (351
// pixels get a wider row), so a correct packer has to drop the padding.
FramePtr makeFrame(int width, int height, AVPixelFormat format, int align = 64) {
    FramePtr f(av_frame_alloc());
    f->width = width;
    f->height = height;
    f->format = format;
    if (av_frame_get_buffer(f.get(), align) < 0) return nullptr;
    // Each plane's bytes carry their row number, so packing can be checked.
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        // Luma and every 4:4:4 plane have full height, and subsampled planes round up, so 287 rows
        // give 144 chroma rows.
        const int rows = p == 0 || format == AV_PIX_FMT_YUV444P ? height : (height + 1) / 2;
        // The whole linesize is filled, padding included, and the row number wraps at a byte, so
        // row 286 holds 30.
        for (int r = 0; r < rows; ++r)
            std::memset(f->data[p] + r * f->linesize[p], r & 0xFF, std::size_t(f->linesize[p]));
    }
    return f;
}

// Fifty 320x180 pictures with pts advancing 40000 per frame; 4:2:0 chroma is half size each way,
// 160x90.
TEST(FFmpegVideoDecoderTest, EveryPictureComesOutInOrderWithItsFrameNumber) {
    const auto clip = enginetest::clip(320, 180, 50, 25);
    ASSERT_TRUE(clip);
    FFmpegVideoDecoder decoder;
    decoder.setupDecoder();
    ASSERT_TRUE(decoder.isReady());
    for (std::size_t i = 0; i < clip->frames.size(); ++i) {
        const auto yuv = decoder.decodeDataToYUV(item(i * 40000, clip->frames[i].bytes));
        ASSERT_TRUE(yuv) << "frame " << i;
        EXPECT_EQ(yuv->width, 320);
        EXPECT_EQ(yuv->height, 180);
        EXPECT_EQ(yuv->luma.size(), 320u * 180u);
        EXPECT_EQ(yuv->chromaB.size(), 160u * 90u);
        EXPECT_EQ(yuv->chromaR.size(), 160u * 90u);
        // Stride is passed as 320, equal to the width, because the planes come out packed with no
        // padding.
        EXPECT_EQ(testbed::stamp::read(yuv->luma.data(), 320, 320, 180), std::uint32_t(i)) << "frame " << i;
    }
    // One packet in, one decode: no repeats once pictures flow.
    EXPECT_EQ(decoder.packetsDecoded(), clip->frames.size());
}

// Eight zero bytes are a pts with no access unit, and the empty and 5-byte items are shorter than
// the pts itself; none reach the decoder, and decodeDataToFrame with a null output also fails.
TEST(FFmpegVideoDecoderTest, ItemsWithoutAPayloadDecodeNothing) {
    FFmpegVideoDecoder decoder;
    decoder.setupDecoder();
    EXPECT_FALSE(decoder.decodeDataToYUV(Bytes(8, 0)));
    EXPECT_FALSE(decoder.decodeDataToYUV(Bytes{}));
    EXPECT_FALSE(decoder.decodeDataToYUV(Bytes(5, 1)));
    EXPECT_EQ(decoder.packetsDecoded(), 0u);
    EXPECT_FALSE(decoder.decodeDataToFrame(Bytes(20, 1), nullptr));
}

TEST(FFmpegVideoDecoderTest, RepeatsBeforeTheFirstPictureAreBoundedAndStopAfterIt) {
    const auto clip = enginetest::clip(320, 180, 30, 25);
    ASSERT_TRUE(clip);
    FFmpegVideoDecoder decoder;
    decoder.setupDecoder();
    // A P-frame with nothing to refer to never gives a picture: tried a bounded number of times.
    EXPECT_FALSE(decoder.decodeDataToYUV(item(0, clip->frames[3].bytes)));
    // One call on an undecodable first packet runs exactly kMaxFirstPictureAttempts decodes and
    // still reports no picture.
    EXPECT_EQ(decoder.packetsDecoded(), std::uint64_t(FFmpegVideoDecoder::kMaxFirstPictureAttempts));
    EXPECT_FALSE(decoder.isGotPicture());

    // Once the I-frame gives a picture the flag stays set, so the garbage packet below is decoded
    // just once.
    ASSERT_TRUE(decoder.decodeDataToYUV(item(0, clip->frames[0].bytes)));
    EXPECT_TRUE(decoder.isGotPicture());
    const std::uint64_t before = decoder.packetsDecoded();
    EXPECT_FALSE(decoder.decodeDataToYUV(item(40000, std::string(64, '\x55'))));  // garbage
    EXPECT_EQ(decoder.packetsDecoded(), before + 1);                              // not decoded again

    // Setting up again clears the first-picture flag, and the same I-frame decodes on the fresh
    // context.
    decoder.setupDecoder();  // a new context waits for its first picture again
    EXPECT_FALSE(decoder.isGotPicture());
    ASSERT_TRUE(decoder.decodeDataToYUV(item(0, clip->frames[0].bytes)));
}

// 1280x720 gives 921600 luma bytes and 640x360 = 230400 per chroma plane.
TEST(FFmpegVideoDecoderTest, A720pPictureHasPlanesOfItsSize) {
    const auto clip = enginetest::clip(1280, 720, 2, 25);
    ASSERT_TRUE(clip);
    FFmpegVideoDecoder decoder;
    decoder.setupDecoder();
    const auto yuv = decoder.decodeDataToYUV(item(0, clip->frames[0].bytes));
    ASSERT_TRUE(yuv);
    EXPECT_EQ(yuv->luma.size(), 921600u);
    EXPECT_EQ(yuv->chromaB.size(), 230400u);
    EXPECT_EQ(yuv->chromaR.size(), 230400u);
    EXPECT_EQ(testbed::stamp::read(yuv->luma.data(), 1280, 1280, 720), 0u);
}

// The packed chroma size floors width and height, so 351x288 keeps 175 of the 176 allocated
// columns and 352x287 keeps 143 of 144 rows.
TEST(FFmpegVideoDecoderTest, PlanesArePackedRowByRowWhateverTheLayout) {
    FFmpegVideoDecoder decoder;
    struct Case {
        const char* name;
        int width, height;
        AVPixelFormat format;
        // Only for the 4:2:0 cases do the row values written by makeFrame reach the output, so
        // only they are checked byte by byte.
        bool rowsCarryNumbers;  // planar 4:2:0 is packed as it is
    };
    const Case cases[] = {
        {"352x287 4:2:0", 352, 287, AV_PIX_FMT_YUV420P, true},
        {"odd width", 351, 288, AV_PIX_FMT_YUVJ420P, true},
        {"4:4:4", 64, 48, AV_PIX_FMT_YUV444P, false},
        {"grey, no chroma planes", 64, 48, AV_PIX_FMT_GRAY8, false},
        {"NV12", 64, 48, AV_PIX_FMT_NV12, false},
    };
    for (const auto& c : cases) {
        FramePtr f = makeFrame(c.width, c.height, c.format);
        ASSERT_TRUE(f) << c.name;
        const auto yuv = decoder.convertFrameToYUV(f.get());
        ASSERT_TRUE(yuv) << c.name;
        EXPECT_EQ(yuv->luma.size(), std::size_t(c.width) * std::size_t(c.height)) << c.name;
        EXPECT_EQ(yuv->chromaB.size(), std::size_t(c.width / 2) * std::size_t(c.height / 2)) << c.name;
        EXPECT_EQ(yuv->chromaR.size(), yuv->chromaB.size()) << c.name;
        if (c.rowsCarryNumbers) {
            const int cw = c.width / 2;
            // The last column of chroma rows 0, 1 and the last kept row must hold the row number;
            // for the 287-row case the luma check at row 286 expects 30.
            for (int r : {0, 1, c.height / 2 - 1})
                EXPECT_EQ(yuv->chromaB[std::size_t(r) * std::size_t(cw) + std::size_t(cw) - 1], std::uint8_t(r))
                    << c.name << " chroma row " << r;
            EXPECT_EQ(yuv->luma[std::size_t(c.height - 1) * std::size_t(c.width)], std::uint8_t(c.height - 1))
                << c.name;
        }
    }
    // A frame with no size or data converts to nothing, and so does a null frame.
    FramePtr empty(av_frame_alloc());
    EXPECT_FALSE(decoder.convertFrameToYUV(empty.get()));
    EXPECT_FALSE(decoder.convertFrameToYUV(nullptr));
}

TEST(FFmpegVideoDecoderTest, PicturesBecomeImagesOfTheirSize) {
    const auto clip = enginetest::clip(320, 180, 2, 25);
    ASSERT_TRUE(clip);
    FFmpegVideoDecoder decoder;
    // Without setupDecoder there is no context, so the image is null.
    EXPECT_TRUE(decoder.decodeDataToImage(item(0, clip->frames[0].bytes)).isNull());  // no context yet
    decoder.setupDecoder();
    const auto image = decoder.decodeDataToImage(item(0, clip->frames[0].bytes));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelWidth(), 320);
    EXPECT_EQ(image.pixelHeight(), 180);
}

}  // namespace
