#pragma once
// One decoded device picture packed as three planes, rows back to back: `luma`
// holds `height` rows of `width` bytes, `chromaB` (U) and `chromaR` (V) hold
// height/2 rows of width/2 bytes (rounded down).

#include <cstdint>

#include "platform/foundation/Value.h"
#include "platform/media/YuvProgram.h"

namespace devices {

struct VideoFrame {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    platform::Bytes luma;
    platform::Bytes chromaB;
    platform::Bytes chromaR;

    bool isEmpty() const { return width == 0 || height == 0; }
    // The planes as the GL program takes them (borrowed from this frame).
    platform::media::YuvPlanes planes() const { return {int(width), int(height), luma, chromaB, chromaR}; }
};

}  // namespace devices
