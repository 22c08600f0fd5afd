#pragma once
// What the socket's read and write queues hold: read and write requests and the
// TLS start marker. The socket tells them apart by their type.

#include <memory>

namespace net {

class TidalPacket {
public:
    virtual ~TidalPacket() = default;
};
using TidalPacketRef = std::shared_ptr<TidalPacket>;

}  // namespace net
