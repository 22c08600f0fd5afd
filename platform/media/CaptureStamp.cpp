/*
 * Writes and reads back two 32-bit numbers drawn as blocks in a picture. drawNV12 fills the blocks
 * in luma with neutral chroma under them, and read averages the middle of each block to recover
 * the bits. Both derive every block position from the width alone, through blockSide, and both
 * give up when fits finds the picture too small.
 */
#include "platform/media/CaptureStamp.h"

#include <algorithm>

namespace platform::media::stamp {

namespace {
constexpr std::uint8_t kWhite = 235, kBlack = 16;
}

// Width 1320 gives 33, which is made even as 32; width 200 gives 5, which is raised to 8.
int blockSide(int width) { return std::max(8, width / 40) & ~1; }

bool fits(int width, int height) {
    const int s = blockSide(width);
    // Across, the picture needs 32 blocks plus a margin block on each side. Down, it needs the
    // rows at s and 3s, each s tall, so 4s.
    return width >= (kBits + 2) * s && height >= 4 * s;
}

void drawNV12(std::uint8_t* nv12, int width, int height, std::uint32_t frameNumber, std::uint32_t captureMillis) {
    if (!fits(width, height)) return;
    const int s = blockSide(width);
    std::uint8_t* chroma = nv12 + std::size_t(width) * std::size_t(height);
    const std::uint32_t numbers[2] = {frameNumber, captureMillis};
    for (int r = 0; r < 2; ++r) {
        const int top = s + 2 * r * s;
        for (int i = 0; i < kBits; ++i) {
            const bool one = (numbers[r] >> (kBits - 1 - i)) & 1u;
            const int left = s + i * s;
            for (int row = top; row < top + s; ++row)
                std::fill_n(nv12 + std::size_t(row) * width + left, s, one ? kWhite : kBlack);
            // Chroma rows are half as many as luma rows. The s bytes from the even column left are
            // s/2 U,V pairs, which cover exactly the block's luma columns.
            for (int row = top / 2; row < (top + s) / 2; ++row)
                std::fill_n(chroma + std::size_t(row) * width + left, s, std::uint8_t(128));
        }
    }
}

std::optional<std::uint32_t> read(const std::uint8_t* luma, int stride, int width, int height, int row) {
    if (!fits(width, height) || row < 0 || row > 1) return std::nullopt;
    const int s = blockSide(width);
    const int top = s + 2 * row * s;
    std::uint32_t number = 0;
    for (int i = 0; i < kBits; ++i) {
        const int left = s + i * s;
        int sum = 0, n = 0;
        // Only the middle half of each block is averaged, away from edges softened by scaling or
        // compression. For s = 8 that is 4 by 4 samples, so n is never zero.
        for (int y = top + s / 4; y < top + s - s / 4; ++y)
            for (int x = left + s / 4; x < left + s - s / 4; ++x) {
                sum += luma[std::size_t(y) * stride + x];
                ++n;
            }
        const int mean = sum / n;
        if (mean > 80 && mean < 170) return std::nullopt;
        number = number << 1 | (mean >= 170 ? 1u : 0u);
    }
    return number;
}

}  // namespace platform::media::stamp
