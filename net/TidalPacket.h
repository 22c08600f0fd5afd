#pragma once
// What the socket's read and write queues hold: read and write requests and the
// TLS start marker. The socket tells them apart by their type.

#include <memory>

namespace net {

class TidalPacket {
public:
    enum class Kind { Read, Write, Special };
    explicit TidalPacket(Kind k) : kind(k) {}
    virtual ~TidalPacket() = default;
    const Kind kind;
};
using TidalPacketRef = std::shared_ptr<TidalPacket>;

}  // namespace net
