#pragma once
// One queued write. It keeps the caller's data object itself: the completion hands
// the very same object back.

#include <cstdint>
#include <memory>

#include "net/TidalPacket.h"
#include "platform/foundation/Value.h"

namespace net {

class TidalWritePacket : public TidalRequestPacket {
public:
    TidalWritePacket(std::shared_ptr<const platform::Bytes> data, double seconds, long requestTag)
        : TidalRequestPacket(Kind::Write, seconds, requestTag), buffer(std::move(data)) {}
    std::uint64_t totalLength() const override { return buffer->size(); }

    std::shared_ptr<const platform::Bytes> buffer;
};
using TidalWritePacketRef = std::shared_ptr<TidalWritePacket>;

}  // namespace net
