#pragma once
// The frame number drawn into a picture as a row of black and white blocks, so a
// test reads it back from any decoded picture. Layout: square blocks of side
// s = width / 40 (at least 8, even), 32 of them in one row whose top-left corner
// is (s, s); block i holds bit 31 - i of the number (most significant first),
// white (luma 235) for 1 and black (luma 16) for 0. The picture must be at
// least 34 * s wide and 2 * s high.

#include <cstdint>
#include <optional>

namespace testbed::stamp {

inline constexpr int kBits = 32;

int blockSide(int width);
bool fits(int width, int height);

// Draws into 4:2:0 planes (chroma planes half size, neutral in the blocks).
void draw(std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v, int cStride, int width, int height,
          std::uint32_t number);

// Reads the number from a luma plane: each block's inner half is averaged and
// must be clearly dark or light; nullopt when any block is not.
std::optional<std::uint32_t> read(const std::uint8_t* y, int yStride, int width, int height);

}  // namespace testbed::stamp
