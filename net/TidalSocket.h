#pragma once
// The app's asynchronous TCP socket.
//
// All state lives on one serial socket queue; every operation may be called from any
// thread and either runs there at once (already on it) or is moved there. Requests are
// served strictly in order, one at a time per direction; results come back as
// TidalSocketDelegate messages on the delegate queue. Failure to start an operation is
// answered with false plus an Error; every later outcome is a delegate message.
//
// Create sockets with create(): queued work holds the socket through shared and weak
// pointers. Destroying a started socket closes it; a delegate still set then gets
// socketDidDisconnect with a null socket.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/Error.h"
#include "net/TidalSocketDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"

struct sockaddr_in;
struct sockaddr_in6;
struct sockaddr_un;
struct ssl_st;

namespace net {

// TLS settings keys (startTLS). Values: booleans and numbers as platform::Value numbers.
inline constexpr const char* TidalSocketUseCFStreamForTLS = "TidalSocketUseCFStreamForTLS";
inline constexpr const char* kCFStreamSSLIsServer = "kCFStreamSSLIsServer";
inline constexpr const char* TidalSocketManuallyEvaluateTrust = "TidalSocketManuallyEvaluateTrust";
inline constexpr const char* kCFStreamSSLPeerName = "kCFStreamSSLPeerName";
// A list: the identity first (PEM data, or the path of a PEM file, holding the private
// key and its certificate), then further chain certificates in the same forms.
inline constexpr const char* kCFStreamSSLCertificates = "kCFStreamSSLCertificates";
inline constexpr const char* TidalSocketSSLPeerID = "TidalSocketSSLPeerID";
// TLS library protocol values: 0x0303 is TLS 1.2, 0x0304 TLS 1.3.
inline constexpr const char* TidalSocketSSLProtocolVersionMin = "TidalSocketSSLProtocolVersionMin";
inline constexpr const char* TidalSocketSSLProtocolVersionMax = "TidalSocketSSLProtocolVersionMax";
inline constexpr const char* TidalSocketSSLSessionOptionFalseStart = "TidalSocketSSLSessionOptionFalseStart";
inline constexpr const char* TidalSocketSSLSessionOptionSendOneByteRecord =
    "TidalSocketSSLSessionOptionSendOneByteRecord";
inline constexpr const char* TidalSocketSSLCipherSuites = "TidalSocketSSLCipherSuites";
// Extra trust anchors beside the system's: PEM data, or the path of a PEM file.
inline constexpr const char* TidalSocketSSLTrustedCertificates = "TidalSocketSSLTrustedCertificates";
// Refused whatever their value: they would weaken verification.
inline constexpr const char* kCFStreamSSLAllowsAnyRoot = "kCFStreamSSLAllowsAnyRoot";
inline constexpr const char* kCFStreamSSLAllowsExpiredRoots = "kCFStreamSSLAllowsExpiredRoots";
inline constexpr const char* kCFStreamSSLValidatesCertificateChain = "kCFStreamSSLValidatesCertificateChain";
inline constexpr const char* kCFStreamSSLAllowsExpiredCertificates = "kCFStreamSSLAllowsExpiredCertificates";
inline constexpr const char* kCFStreamSSLLevel = "kCFStreamSSLLevel";

class TidalSocket : public std::enable_shared_from_this<TidalSocket> {
public:
    using QueueRef = platform::dispatch::QueueRef;
    using DelegateRef = TidalSocketDelegateRef;
    using Data = std::shared_ptr<const platform::Bytes>;  // what a write sends
    using Buffer = std::shared_ptr<platform::Bytes>;      // a caller's read buffer

    // The socket queue is created ("TidalSocket") when none is given; a given one
    // must be serial.
    static std::shared_ptr<TidalSocket> create();
    static std::shared_ptr<TidalSocket> create(QueueRef socketQueue);
    static std::shared_ptr<TidalSocket> create(const DelegateRef& delegate, QueueRef delegateQueue);
    static std::shared_ptr<TidalSocket> create(const DelegateRef& delegate, QueueRef delegateQueue,
                                               QueueRef socketQueue);
    ~TidalSocket();
    TidalSocket(const TidalSocket&) = delete;
    TidalSocket& operator=(const TidalSocket&) = delete;

    // Delegate and delegate queue. The plain setters do not wait; a later synchronous
    // operation from the same thread sees their effect.
    DelegateRef delegate() const;
    void setDelegate(const DelegateRef& delegate);
    void synchronouslySetDelegate(const DelegateRef& delegate);
    QueueRef delegateQueue() const;
    void setDelegateQueue(QueueRef q);
    void synchronouslySetDelegateQueue(QueueRef q);
    void getDelegate(DelegateRef* delegate, QueueRef* delegateQueue) const;
    void setDelegate(const DelegateRef& delegate, QueueRef delegateQueue);
    void synchronouslySetDelegate(const DelegateRef& delegate, QueueRef delegateQueue);

    // IP versions, in force from the next connect or accept.
    bool isIPv4Enabled() const;
    void setIPv4Enabled(bool flag);
    bool isIPv6Enabled() const;
    void setIPv6Enabled(bool flag);
    bool isIPv4PreferredOverIPv6() const;
    void setIPv4PreferredOverIPv6(bool flag);

    std::shared_ptr<void> userData() const;
    void setUserData(std::shared_ptr<void> data);

    // Largest read the socket accepts (0, the default: no limit of our own). A fixed
    // length or terminator read beyond it closes the socket with code 6.
    std::uint64_t maxReadLength() const;
    void setMaxReadLength(std::uint64_t length);

    // Connecting. Time-outs in seconds; negative: none. True when the connect has
    // started; the outcome is socketDidConnectToHost/Url or socketDidDisconnect.
    bool connectToHost(const std::string& host, std::uint16_t port, ErrorRef* error = nullptr);
    bool connectToHost(const std::string& host, std::uint16_t port, double timeout, ErrorRef* error = nullptr);
    // interface: "name", "address", "localhost", optionally ":port"; empty for none.
    bool connectToHost(const std::string& host, std::uint16_t port, const std::string& interface, double timeout,
                       ErrorRef* error);
    // address: a sockaddr_in or sockaddr_in6 as bytes.
    bool connectToAddress(const platform::Bytes& address, ErrorRef* error = nullptr);
    bool connectToAddress(const platform::Bytes& address, double timeout, ErrorRef* error);
    bool connectToAddress(const platform::Bytes& address, const std::string& interface, double timeout,
                          ErrorRef* error);
    // url: "file:///path" (or a plain path) of a Unix-domain socket.
    bool connectToUrl(const std::string& url, double timeout, ErrorRef* error = nullptr);

    // Listening. Port 0 lets the system choose (the same port for both families).
    bool acceptOnPort(std::uint16_t port, ErrorRef* error = nullptr);
    bool acceptOnInterface(const std::string& interface, std::uint16_t port, ErrorRef* error = nullptr);
    bool acceptOnUrl(const std::string& url, ErrorRef* error = nullptr);

    // Closing.
    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();

    // Connection details.
    bool isDisconnected() const;
    bool isConnected() const;
    std::string connectedHost() const;  // empty when none
    std::uint16_t connectedPort() const;
    std::string connectedUrl() const;  // empty when none
    std::string localHost() const;
    std::uint16_t localPort() const;
    std::optional<platform::Bytes> connectedAddress() const;
    std::optional<platform::Bytes> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    bool isSecure() const;

    // Reading. Time-outs in seconds; negative: none. The tag comes back unchanged.
    void readDataWithTimeout(double timeout, long tag);
    void readDataWithTimeout(double timeout, const Buffer& buffer, std::uint64_t offset, long tag);
    void readDataWithTimeout(double timeout, const Buffer& buffer, std::uint64_t offset, std::uint64_t maxLength,
                             long tag);
    void readDataToLength(std::uint64_t length, double timeout, long tag);
    void readDataToLength(std::uint64_t length, double timeout, const Buffer& buffer, std::uint64_t offset, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, const Buffer& buffer, std::uint64_t offset,
                        long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, std::uint64_t maxLength, long tag);
    void readDataToData(const platform::Bytes& terminator, double timeout, const Buffer& buffer, std::uint64_t offset,
                        std::uint64_t maxLength, long tag);
    // A header and the body it announces, in one read: once headerLength bytes
    // are in, bodyLength (called on the socket queue with them) gives the count
    // of body bytes after them, 0 for none, and the read goes on for those
    // under bodyTimeout. The data reported holds the header and the body. A
    // body above the socket's longest read, or one after the end of the
    // stream, is left unread and the header comes alone, as with no body.
    // With gatherUpTo above 0, the packets after it that have wholly arrived
    // already come in the same data, back to back, while it stays within
    // gatherUpTo bytes (and the longest read).
    using BodyLength = std::function<std::uint64_t(std::span<const std::uint8_t> header)>;
    void readHeaderAndBody(std::uint64_t headerLength, double timeout, BodyLength bodyLength, double bodyTimeout,
                           long tag, std::uint64_t gatherUpTo = 0);
    // NaN with zeros when no read is in progress.
    float progressOfReadReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const;

    // Writing. The socket keeps data until the write completes; the completion hands
    // back the same object. Empty or null data queues nothing.
    void writeData(Data data, double timeout, long tag);
    float progressOfWriteReturningTag(long* tag, std::uint64_t* done, std::uint64_t* total) const;

    // Upgrades to TLS once earlier reads and writes are done. settings: a dictionary
    // of the keys above, or absent.
    void startTLS(const platform::Value& settings = {});

    // Runs block on the socket queue and waits (at once when already there).
    void performBlock(const std::function<void()>& block);
    bool autoDisconnectOnClosedReadStream() const;
    void setAutoDisconnectOnClosedReadStream(bool flag);
    // These answer only from inside performBlock (-1, nullptr or false elsewhere).
    int socketFD() const;
    int socket4FD() const;
    int socket6FD() const;
    // No stream pair on this platform: always nullptr.
    void* readStream() const;
    void* writeStream() const;
    ssl_st* sslContext() const;
    // No VoIP backgrounding on this platform: always false.
    bool enableBackgroundingOnSocket();
    bool enableBackgroundingOnSocketWithCaveat();

    // Address utilities (any thread).
    static std::vector<platform::Bytes> lookupHost(const std::string& host, std::uint16_t port,
                                                   ErrorRef* error = nullptr);
    static std::string hostFromSockaddr4(const sockaddr_in& addr);
    static std::string hostFromSockaddr6(const sockaddr_in6& addr);
    static std::uint16_t portFromSockaddr4(const sockaddr_in& addr);
    static std::uint16_t portFromSockaddr6(const sockaddr_in6& addr);
    static std::string urlFromSockaddrUN(const sockaddr_un& addr);
    static bool getHost(std::string* host, std::uint16_t* port, int* family, const platform::Bytes& address);
    static bool getHost(std::string* host, std::uint16_t* port, const platform::Bytes& address);
    static std::optional<std::string> hostFromAddress(const platform::Bytes& address);
    static std::uint16_t portFromAddress(const platform::Bytes& address);
    static bool isIPv4Address(const platform::Bytes& address);
    static bool isIPv6Address(const platform::Bytes& address);
    static platform::Bytes CRLFData();
    static platform::Bytes CRData();
    static platform::Bytes LFData();
    static platform::Bytes ZeroData();

    struct Impl;

private:
    TidalSocket(const DelegateRef& delegate, QueueRef delegateQueue, QueueRef socketQueue);
    std::unique_ptr<Impl> d_;
};

}  // namespace net
