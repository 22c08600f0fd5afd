#pragma once
// One decoded picture in three packed planes: `luma` is `height` rows of
// `width` bytes, `chromaB` (U) and `chromaR` (V) height/2 rows of width/2 bytes
// (rounded down), rows back to back.

#include <cstdint>
#include <vector>

namespace live::engine {

struct YUVVideoFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chromaB;
    std::vector<std::uint8_t> chromaR;
};

}  // namespace live::engine
