#pragma once
// What the synthetic camera draws into each picture so that any decoded or
// drawn copy of it tells which picture it is and when it was captured: two rows
// of 32 square blocks in the luma, white (235) for a 1 bit and black (16) for a
// 0 bit, most significant first. Blocks have the side s = width / 40 (at least
// 8, even); the first row (the frame number) has its top-left corner at (s, s),
// the second (the capture time in milliseconds of the capture clock, its low
// 32 bits) at (s, 3s). The chroma under the blocks is neutral.

#include <cstdint>
#include <optional>

namespace platform::media::stamp {

inline constexpr int kBits = 32;

int blockSide(int width);
// Room for both rows.
bool fits(int width, int height);

// Into an NV12 picture (luma stride = width, interleaved chroma after it).
void drawNV12(std::uint8_t* nv12, int width, int height, std::uint32_t frameNumber, std::uint32_t captureMillis);

// Reads row 0 (the frame number) or row 1 (the capture time) from a luma
// plane; nothing when any block is not clearly dark or light.
std::optional<std::uint32_t> read(const std::uint8_t* luma, int stride, int width, int height, int row);

}  // namespace platform::media::stamp
