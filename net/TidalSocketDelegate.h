#pragma once
// What a TidalSocket tells its owner. Every message is optional: the defaults do
// nothing. Messages run on the delegate queue the owner chose, and each carries the
// delegate as it was when the socket sent it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Error.h"
#include "net/ReadData.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"

namespace net {

class TidalSocket;
using TidalSocketRef = std::shared_ptr<TidalSocket>;

// The peer's certificates and what the default verification made of them, for an
// owner that decides on trust itself.
struct TidalSocketTrust {
    std::vector<platform::Bytes> certificates;  // DER, the peer's own first
    std::string peerName;                       // the name verified against, if any
    bool defaultEvaluationSucceeded = false;
    long verifyResult = 0;  // the TLS library's verification result code
    std::string verifyResultText;
};
using TidalSocketTrustRef = std::shared_ptr<const TidalSocketTrust>;

class TidalSocketDelegate {
public:
    virtual ~TidalSocketDelegate() = default;

    // Accepting: a queue for the new connection's socket, or nullptr for a new one.
    virtual platform::dispatch::QueueRef newSocketQueueForConnectionFromAddress(const platform::Bytes& address,
                                                                                const TidalSocketRef& sock) {
        return nullptr;
    }
    // The new socket is the delegate's to keep; dropped, it closes.
    virtual void socketDidAcceptNewSocket(const TidalSocketRef& sock, const TidalSocketRef& newSocket) {}

    virtual void socketDidConnectToHost(const TidalSocketRef& sock, const std::string& host, std::uint16_t port) {}
    virtual void socketDidConnectToUrl(const TidalSocketRef& sock, const std::string& url) {}

    virtual void socketDidReadData(const TidalSocketRef& sock, const ReadData& data, long tag) {}
    virtual void socketDidReadPartialDataOfLength(const TidalSocketRef& sock, std::uint64_t partialLength, long tag) {}

    // Declared for completeness; the socket never sends it. A delegate overriding the
    // form below adds `using TidalSocketDelegate::socketDidWriteDataWithTag;`.
    virtual void socketDidWriteDataWithTag(const TidalSocketRef& sock, long tag) {}
    // A write went out completely: data is the very object given to writeData().
    virtual void socketDidWriteDataWithTag(const TidalSocketRef& sock, long tag,
                                           const std::shared_ptr<const platform::Bytes>& data) {}
    virtual void socketDidWritePartialDataOfLength(const TidalSocketRef& sock, std::uint64_t partialLength, long tag) {}

    // A read or write timed out: answer more seconds to extend it, or 0 to close.
    virtual double socketShouldTimeoutReadWithTag(const TidalSocketRef& sock, long tag, double elapsed,
                                                  std::uint64_t bytesDone) {
        return 0;
    }
    virtual double socketShouldTimeoutWriteWithTag(const TidalSocketRef& sock, long tag, double elapsed,
                                                   std::uint64_t bytesDone) {
        return 0;
    }

    // The peer closed its side; sent only when half-duplex is allowed.
    virtual void socketDidCloseReadStream(const TidalSocketRef& sock) {}
    // sock is nullptr when the socket is being destroyed; err is nullptr for a close
    // the owner asked for.
    virtual void socketDidDisconnect(const TidalSocketRef& sock, const ErrorRef& err) {}

    virtual void socketDidSecure(const TidalSocketRef& sock) {}
    // Manual trust: call completionHandler (any thread, once) with the decision and
    // answer true. The default answers false: a delegate that cannot decide.
    virtual bool socketDidReceiveTrust(const TidalSocketRef& sock, const TidalSocketTrustRef& trust,
                                       std::function<void(bool)> completionHandler) {
        return false;
    }
};
using TidalSocketDelegateRef = std::shared_ptr<TidalSocketDelegate>;

}  // namespace net
