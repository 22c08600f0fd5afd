#pragma once
// One queued write. It keeps the caller's data object itself: the completion hands
// the very same object back.

#include <cstdint>
#include <memory>

#include "net/TidalPacket.h"
#include "platform/foundation/Value.h"

namespace net {

class TidalWritePacket : public TidalPacket {
public:
    TidalWritePacket(std::shared_ptr<const platform::Bytes> data, double timeout, long tag)
        : TidalPacket(Kind::Write), buffer(std::move(data)), tag(tag), timeout(timeout) {}

    std::shared_ptr<const platform::Bytes> buffer;
    std::uint64_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
};
using TidalWritePacketRef = std::shared_ptr<TidalWritePacket>;

}  // namespace net
