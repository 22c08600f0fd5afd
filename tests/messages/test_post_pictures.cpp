// The composer's JPEG budget: the longer side at most 1000, quality 0.8, then
// 0.6, then 0.4 against 307,200 bytes. Sizes are read back by decoding the
// JPEG; a picture's landing quality is pinned by its encoding at that quality.
#include <gtest/gtest.h>

#include <cstdlib>

#include "messages/PostPictures.h"

namespace {

using messages::PostPictureBudget;
using platform::media::Image;

// Smooth: small at any quality. Noise: large at any quality.
Image smooth(int w, int h) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t((x * 255 / w) << 16) | std::uint32_t(y * 255 / h);
    return Image::fromPixels(w, h, px.data(), w * 4);
}

// A cheap hash per block of `grain` pixels: coarser grain compresses better.
Image noise(int w, int h, unsigned seed, int grain) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v =
                seed * 0x9E3779B9u ^ std::uint32_t(y / grain) * 0x85EBCA6Bu ^ std::uint32_t(x / grain) * 0xC2B2AE35u;
            v ^= v >> 15;
            v *= 0x2C1B3C6Du;
            v ^= v >> 12;
            px[std::size_t(y) * w + x] = 0xFF000000u | (v & 0xFFFFFFu);
        }
    return Image::fromPixels(w, h, px.data(), w * 4);
}

Image decoded(const std::vector<std::uint8_t>& jpeg) {
    return Image::decode(std::span<const std::uint8_t>(jpeg.data(), jpeg.size()));
}

TEST(PostPictures, ScalesTheLongerSideToAThousandAndNeverEnlarges) {
    struct Case {
        int w, h, ew, eh;
    } cases[] = {{3000, 2000, 1000, 667},
                 {2000, 3000, 667, 1000},
                 {600, 800, 600, 800},
                 {1000, 1000, 1000, 1000},
                 {1001, 10, 1000, 10}};
    for (const auto& c : cases) {
        const auto jpeg = messages::postPictureJpeg(smooth(c.w, c.h));
        ASSERT_FALSE(jpeg.empty());
        const Image back = decoded(jpeg);
        EXPECT_EQ(back.pixelWidth(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(back.pixelHeight(), c.eh) << c.w << "x" << c.h;
    }
}

TEST(PostPictures, QualityStepsDownUntilItFits) {
    // Pictures whose landing quality is known: each is sent as the encoding at
    // that quality, byte for byte.
    const struct {
        const char* name;
        Image picture;
        double quality;
        bool fits;
    } cases[] = {
        {"smooth", smooth(900, 900), 0.8, true},
        {"noise in blocks of 8", noise(1000, 700, 5, 8), 0.8, true},  // about 97 KB at 0.8
        {"noise in blocks of 4", noise(1000, 700, 5, 4), 0.6, true},  // 349 KB at 0.8, 242 KB at 0.6
        {"fine noise", noise(1000, 700, 5, 1), 0.4, true},            // 334 KB at 0.6, 244 KB at 0.4
        {"fine noise, square", noise(1000, 1000, 9, 1), 0.4, false},  // over the budget even at 0.4
    };
    for (const auto& c : cases) {
        const Image scaled = messages::postPictureScaled(c.picture);
        const auto chosen = messages::postPictureJpeg(c.picture);
        EXPECT_EQ(chosen, scaled.jpegData(c.quality))
            << c.name << ": sizes " << scaled.jpegData(0.8).size() << ", " << scaled.jpegData(0.6).size() << ", "
            << scaled.jpegData(0.4).size();
        EXPECT_EQ(chosen.size() <= PostPictureBudget::kMaxBytes, c.fits) << c.name;
    }
}

TEST(PostPictures, APictureThatDidNotDecodeGivesNothing) {
    const std::string junk = "not a picture";
    EXPECT_TRUE(messages::postPictureJpeg(Image::decode(junk)).empty());
}

}  // namespace
