#pragma once
// Test peers and a recording delegate for the socket tests.
//
// The peer is written apart from the socket: plain blocking BSD sockets on its own
// thread, so that it cannot share the socket's mistakes.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/TempDir.h"

namespace nettest {

using net::TidalSocketRef;
using platform::Bytes;

Bytes bytesOf(const std::string& s);
std::string textOf(const Bytes& b);

// ---------------------------------------------------------------------------
// Recording delegate

struct Event {
    enum Kind {
        Connect,
        ConnectUrl,
        Read,
        ReadPartial,
        Write,
        WritePartial,
        ReadTimeout,
        WriteTimeout,
        CloseReadStream,
        Disconnect,
        Secure,
        Trust,
        Accept
    };
    explicit Event(Kind k) : kind(k) {}
    Kind kind;
    long tag = 0;
    Bytes data;                                // Read
    net::ReadData view;                        // Read
    std::shared_ptr<const Bytes> written;      // Write
    std::uint64_t length = 0;                  // partials, time-outs (bytes done)
    double elapsed = 0;                        // time-outs
    net::ErrorRef error;                       // Disconnect
    const net::TidalSocket* socket = nullptr;  // the socket argument (null allowed)
    bool onDelegateQueue = false;
    std::string host;
    std::uint16_t port = 0;
    std::string url;
};

class RecordingDelegate : public net::TidalSocketDelegate {
public:
    explicit RecordingDelegate(platform::dispatch::QueueRef delegateQueue) : queue(std::move(delegateQueue)) {}

    platform::dispatch::QueueRef queue;  // the delegate queue the messages must arrive on

    // Answers to time-out questions, in order; 0 once used up.
    std::deque<double> readExtensions, writeExtensions;
    // Manual trust: the answer given (nullopt: answer false, i.e. do not handle).
    std::optional<bool> trustAnswer = true;
    net::TidalSocketTrustRef lastTrust;
    // Sockets handed over by a listener; kept unless dropAccepted.
    std::vector<TidalSocketRef> accepted;
    bool dropAccepted = false;
    platform::dispatch::QueueRef queueForAccepted;
    // Runs after a read is recorded (on the delegate queue), e.g. to queue the next read.
    std::function<void(const TidalSocketRef&, const net::ReadData&, long)> onRead;
    std::function<void(const TidalSocketRef&)> onAccept;

    // The bounds only end a wait that failed: a loaded machine running the sanitizers
    // can take seconds over a TLS handshake.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred, double seconds = 30);
    bool waitForCount(Event::Kind kind, std::size_t count = 1, double seconds = 30);
    std::size_t count(Event::Kind kind);
    std::vector<Event> events();
    std::vector<Event> eventsOf(Event::Kind kind);
    // Waits until the delegate queue has run everything queued so far.
    void drain();

    platform::dispatch::QueueRef newSocketQueueForConnectionFromAddress(const Bytes& address,
                                                                        const TidalSocketRef& sock) override;
    void socketDidAcceptNewSocket(const TidalSocketRef& sock, const TidalSocketRef& newSocket) override;
    void socketDidConnectToHost(const TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidConnectToUrl(const TidalSocketRef& sock, const std::string& url) override;
    void socketDidReadData(const TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidReadPartialDataOfLength(const TidalSocketRef& sock, std::uint64_t length, long tag) override;
    using net::TidalSocketDelegate::socketDidWriteDataWithTag;
    void socketDidWriteDataWithTag(const TidalSocketRef& sock, long tag,
                                   const std::shared_ptr<const Bytes>& data) override;
    void socketDidWritePartialDataOfLength(const TidalSocketRef& sock, std::uint64_t length, long tag) override;
    double socketShouldTimeoutReadWithTag(const TidalSocketRef& sock, long tag, double elapsed,
                                          std::uint64_t done) override;
    double socketShouldTimeoutWriteWithTag(const TidalSocketRef& sock, long tag, double elapsed,
                                           std::uint64_t done) override;
    void socketDidCloseReadStream(const TidalSocketRef& sock) override;
    void socketDidDisconnect(const TidalSocketRef& sock, const net::ErrorRef& err) override;
    void socketDidSecure(const TidalSocketRef& sock) override;
    bool socketDidReceiveTrust(const TidalSocketRef& sock, const net::TidalSocketTrustRef& trust,
                               std::function<void(bool)> completion) override;

private:
    void record(Event e, const TidalSocketRef& sock);
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// ---------------------------------------------------------------------------
// Scripted peer

// One accepted connection, seen from the peer's thread.
class PeerConn {
public:
    explicit PeerConn(int fd) : fd_(fd) {}
    ~PeerConn();
    int fd() const { return fd_; }
    void send(const Bytes& b);
    void send(const std::string& s) { send(bytesOf(s)); }
    // Exactly n bytes, or fewer when the connection ends or the wait times out.
    Bytes recv(std::size_t n, double seconds = 5);
    // Everything until the other side closes.
    Bytes recvUntilClosed(double seconds = 5);
    void shutdownWrite();
    void close();

private:
    int fd_;
};

class ScriptedPeer {
public:
    enum class Family { V4, V6, Unix };
    explicit ScriptedPeer(Family family = Family::V4, const std::string& unixPath = {});
    ~ScriptedPeer();

    std::uint16_t port() const { return port_; }
    const std::string& path() const { return path_; }
    std::string host() const { return family_ == Family::V6 ? "::1" : "127.0.0.1"; }

    // Before run(): the accepted connection's receive buffer, fixed (the kernel's
    // own sizing lets tens of MiB in before a peer that does not read stalls a writer).
    void limitReceiveBuffer(int bytes);

    // Accepts one connection on the peer thread and runs the script with it.
    void run(std::function<void(PeerConn&)> script);
    void join();

    // A simple latch between the test and the script. The script's wait ends at the
    // test's signal or at the end of the case (the peer's destruction), never after a
    // guessed time: a slow run is not cut short, a failed one does not hang.
    void signal();
    void waitSignal();

private:
    Family family_;
    int listenFD_ = -1;
    std::uint16_t port_ = 0;
    std::string path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int signals_ = 0;
    bool released_ = false;
};

// ---------------------------------------------------------------------------
// Descriptors and fixtures

int openDescriptorCount();

// Live OpenSSL objects of the kinds the TLS code makes and frees, whoever made
// them: counted through the library's own creation and free hooks from the first
// call on (objects made before it are not counted, nor their frees).
struct OpenSslObjects {
    long certificates = 0;  // X509
    long keys = 0;          // EVP_PKEY
    long bios = 0;          // BIO
    long sessions = 0;      // SSL_SESSION
    bool operator==(const OpenSslObjects&) const = default;
    OpenSslObjects operator+(const OpenSslObjects& o) const {
        return {certificates + o.certificates, keys + o.keys, bios + o.bios, sessions + o.sessions};
    }
};
OpenSslObjects liveOpenSslObjects();
std::ostream& operator<<(std::ostream& os, const OpenSslObjects& o);

// Checks that every case leaves the process's descriptors as it found them.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::dispatch::QueueRef delegateQueue = platform::dispatch::SerialQueue("test.delegate");
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(delegateQueue);
    int baseline = 0;
};

using testsupport::TempDir;

}  // namespace nettest
