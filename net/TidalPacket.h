#pragma once
// What the socket's read and write queues hold: read and write requests and the
// TLS start marker. The socket tells them apart by their type.

#include <cstdint>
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

// A read or a write: what the socket's shared time-out and progress code reads.
class TidalRequestPacket : public TidalPacket {
public:
    TidalRequestPacket(Kind k, double seconds, long requestTag) : TidalPacket(k), timeout(seconds), tag(requestTag) {}
    // What progress counts up to; 0 when the request has no set length.
    virtual std::uint64_t totalLength() const = 0;

    std::uint64_t bytesDone = 0;
    double timeout = -1;  // seconds granted so far; negative: none
    long tag = 0;
};

}  // namespace net
