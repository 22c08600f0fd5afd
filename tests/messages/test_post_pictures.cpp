// The composer's JPEG budget: the longer side at most 1000, quality 0.8, then
// 0.6, then 0.4 against 307,200 bytes. Sizes and qualities are read back by
// decoding the JPEG.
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
            std::uint32_t v = seed * 0x9E3779B9u ^ std::uint32_t(y / grain) * 0x85EBCA6Bu ^ std::uint32_t(x / grain) * 0xC2B2AE35u;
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
    } cases[] = {{3000, 2000, 1000, 667}, {2000, 3000, 667, 1000}, {600, 800, 600, 800},
                 {1000, 1000, 1000, 1000}, {1001, 10, 1000, 10}};
    for (const auto& c : cases) {
        const auto jpeg = messages::postPictureJpeg(smooth(c.w, c.h));
        ASSERT_FALSE(jpeg.empty());
        const Image back = decoded(jpeg);
        EXPECT_EQ(back.pixelWidth(), c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(back.pixelHeight(), c.eh) << c.w << "x" << c.h;
    }
}

TEST(PostPictures, QualityStepsDownUntilItFits) {
    // Each picture lands on the first quality whose encoding fits, or on 0.4.
    for (int grain : {1, 2, 4, 8, 16}) {
        const Image scaled = messages::postPictureScaled(noise(1000, 700, 5, grain));
        const auto chosen = messages::postPictureJpeg(noise(1000, 700, 5, grain));
        std::vector<std::uint8_t> expected;
        for (double q : PostPictureBudget::kQualities) {
            expected = scaled.jpegData(q);
            if (expected.size() <= PostPictureBudget::kMaxBytes) break;
        }
        EXPECT_EQ(chosen, expected) << "grain " << grain;
    }
    // Fine noise stays over the budget even at 0.4, and is sent at 0.4 anyway.
    const Image fine = messages::postPictureScaled(noise(1000, 1000, 9, 1));
    ASSERT_GT(fine.jpegData(0.4).size(), PostPictureBudget::kMaxBytes);
    EXPECT_EQ(messages::postPictureJpeg(noise(1000, 1000, 9, 1)), fine.jpegData(0.4));
    // A smooth picture fits at the first quality.
    const Image calm = messages::postPictureScaled(smooth(900, 900));
    EXPECT_EQ(messages::postPictureJpeg(smooth(900, 900)), calm.jpegData(0.8));
}

TEST(PostPictures, APictureThatDidNotDecodeGivesNothing) {
    const std::string junk = "not a picture";
    EXPECT_TRUE(messages::postPictureJpeg(Image::decode(junk)).empty());
}

}  // namespace
