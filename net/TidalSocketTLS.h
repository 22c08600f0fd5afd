#pragma once
// Per-connection TLS state beside the OpenSSL object. Private to net/.

#include <memory>
#include <optional>
#include <string>

#include "net/TidalSocketDelegate.h"
#include "platform/foundation/Value.h"

namespace net {

// TLS contexts alive in the process: each socket frees its own when it closes.
int tlsContextsAlive();

struct TlsState {
    bool isServer = false;
    bool manualTrust = false;
    bool trustAccepted = false;  // the owner said yes: the next verification passes
    std::string peerName;
    std::optional<platform::Bytes> peerID;
    std::shared_ptr<TidalSocketTrust> trust;  // filled when verification pauses
    bool closing = false;                     // sending close_notify during a close: no source changes
    bool inputClosed = false;                 // the input function met the end or an error
};

}  // namespace net
