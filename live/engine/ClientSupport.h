#pragma once
// Small pieces the live and replay clients share. Inside live/engine only.

#include <memory>

#include "live/engine/FramePacer.h"
#include "net/ReadData.h"

namespace live::engine::detail {

// A read's bytes as a frame record, without a copy when the socket made the
// buffer for exactly this read.
inline FrameRecord recordFrom(const net::ReadData& data) {
    const auto& buffer = data.buffer();
    if (buffer && data.offset() == 0 && buffer->size() == data.size()) return buffer;
    return std::make_shared<const platform::Bytes>(data.bytes());
}

}  // namespace live::engine::detail
