/*
 * Writes a frame number into 4:2:0 planes and reads it back from the luma plane. draw and read
 * both take the block side from blockSide and check the size with fits, so they agree on where the
 * blocks are for the same width. On a picture too small for the layout, draw leaves the planes
 * unchanged and read gives nullopt.
 */
#include "testbed/FrameStamp.h"

#include <algorithm>

namespace testbed::stamp {

namespace {
constexpr std::uint8_t kWhite = 235, kBlack = 16;
}

// Clearing the low bit makes the side even, so chroma offsets halve exactly: width 1000 gives 25,
// then 24; width 200 gives 5, raised to 8.
int blockSide(int width) { return std::max(8, width / 40) & ~1; }

bool fits(int width, int height) {
    const int s = blockSide(width);
    // One block of margin on the left, 32 bit blocks and one block on the right make 34 sides.
    return width >= (kBits + 2) * s && height >= 2 * s;
}

void draw(std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v, int cStride, int width, int height,
          std::uint32_t number) {
    if (!fits(width, height)) return;
    const int s = blockSide(width);
    for (int i = 0; i < kBits; ++i) {
        const bool one = (number >> (kBits - 1 - i)) & 1u;
        const int left = s + i * s;
        for (int row = s; row < 2 * s; ++row) std::fill_n(y + row * yStride + left, s, one ? kWhite : kBlack);
        // Chroma rows s/2 to s cover luma rows s to 2s at half resolution. left is a multiple of
        // the even s, so left / 2 is exact.
        for (int row = s / 2; row < s; ++row) {
            std::fill_n(u + row * cStride + left / 2, s / 2, std::uint8_t(128));
            std::fill_n(v + row * cStride + left / 2, s / 2, std::uint8_t(128));
        }
    }
}

std::optional<std::uint32_t> read(const std::uint8_t* y, int yStride, int width, int height) {
    if (!fits(width, height)) return std::nullopt;
    const int s = blockSide(width);
    std::uint32_t number = 0;
    for (int i = 0; i < kBits; ++i) {
        const int left = s + i * s;
        int sum = 0, n = 0;
        // Only the inner half of each block is sampled, away from its edges: with s = 8 that is
        // rows and columns 10 to 13, which is 16 samples.
        for (int row = s + s / 4; row < 2 * s - s / 4; ++row)
            for (int x = left + s / 4; x < left + s - s / 4; ++x) {
                sum += y[row * yStride + x];
                ++n;
            }
        const int mean = sum / n;
        // A mean of 80 or less reads as 0, and 170 or more reads as 1. Anything between makes the
        // whole read fail.
        if (mean > 80 && mean < 170) return std::nullopt;
        number = number << 1 | (mean >= 170 ? 1u : 0u);
    }
    return number;
}

}  // namespace testbed::stamp
