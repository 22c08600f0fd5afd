#pragma once
// The TLS start marker that waits in both queues behind earlier requests.

#include "net/TidalPacket.h"
#include "platform/foundation/Value.h"

namespace net {

class TidalSpecialPacket : public TidalPacket {
public:
    explicit TidalSpecialPacket(platform::Value settings)
        : TidalPacket(Kind::Special), tlsSettings(std::move(settings)) {}
    platform::Value tlsSettings;  // a private copy
};

}  // namespace net
