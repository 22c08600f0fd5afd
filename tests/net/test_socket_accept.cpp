// Listening sockets: TCP on IPv4 and IPv6 at once, Unix-domain paths, and the
// hand-over of each connection as a new socket.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "NetTestSupport.h"

using namespace nettest;
using net::ErrorRef;
using net::TidalSocket;

namespace {

// A blocking client written with plain BSD calls.
int bsdConnect(int family, std::uint16_t port) {
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void. The descriptor is returned even if connect fails.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int r;
    if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    EXPECT_EQ(r, 0) << "connect";
    return fd;
}

// Sends the text and blocks until as many bytes come back. With the echo delegate set up below, a
// 4-byte string comes back whole from one read of the accepted socket.
std::string echo(PeerConn& c, const std::string& text) {
    c.send(text);
    return textOf(c.recv(text.size()));
}

class SocketAccept : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Every accepted socket echoes what it reads, four bytes at a time.
        delegate->onAccept = [](const TidalSocketRef& s) { s->readDataToLength(4, -1, 1); };
        // The read handler writes back the same bytes under the read's tag and queues the next
        // 4-byte read. Every accepted socket therefore keeps echoing until it is closed.
        delegate->onRead = [](const TidalSocketRef& s, const net::ReadData& data, long tag) {
            s->writeData(std::make_shared<const Bytes>(data.bytes()), -1, tag);
            s->readDataToLength(4, -1, tag);
        };
    }
    void TearDown() override {
        // Accepted sockets are closed before drain so their disconnect messages are delivered
        // before the list drops the test's references.
        for (auto& s : delegate->accepted) s->disconnect();
        delegate->drain();
        delegate->accepted.clear();
        NetTest::TearDown();
    }
};

}  // namespace

// Port 0 lets the system choose. Both clients connect to localPort(), so the IPv4 and IPv6
// listeners must share that one chosen port.
TEST_F(SocketAccept, PortZeroListensOnIPv4AndIPv6WithOnePort) {
    auto childQueue = platform::dispatch::SerialQueue("accepted");
    delegate->queueForAccepted = childQueue;
    auto listener = TidalSocket::create(delegate, delegateQueue);
    ErrorRef err;
    ASSERT_TRUE(listener->acceptOnPort(0, &err)) << (err ? err->text() : "");
    EXPECT_TRUE(listener->isIPv4());
    EXPECT_TRUE(listener->isIPv6());
    EXPECT_FALSE(listener->isDisconnected());
    std::uint16_t port = listener->localPort();
    ASSERT_NE(port, 0);

    // Each client waits for its echo before the next connects, which fixes the accept order: index
    // 0 is the IPv4 connection and index 1 the IPv6 one.
    PeerConn c4(bsdConnect(AF_INET, port));
    EXPECT_EQ(echo(c4, "ping"), "ping");
    PeerConn c6(bsdConnect(AF_INET6, port));
    EXPECT_EQ(echo(c6, "pong"), "pong");
    ASSERT_TRUE(delegate->waitForCount(Event::Accept, 2));

    auto accepted = delegate->accepted;
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0]->connectedHost(), "127.0.0.1");
    EXPECT_EQ(accepted[1]->connectedHost(), "::1");
    EXPECT_TRUE(accepted[1]->isIPv6());
    bool onGivenQueue = false;
    // performBlock returns only after its block has run, as the check right after it relies on.
    // The block must run on the queue handed over through queueForAccepted.
    accepted[0]->performBlock([&] { onGivenQueue = childQueue->isCurrent(); });
    EXPECT_TRUE(onGivenQueue);
    // Accept events are reported with the listening socket, not the new one.
    for (auto& e : delegate->eventsOf(Event::Accept)) EXPECT_EQ(e.socket, listener.get());

    // Listening counts as started: no connect until closed.
    EXPECT_FALSE(listener->connectToHost("127.0.0.1", port, -1, &err));
    // The refusal carries Tidal error code 1, the same code the Refusals cases expect for
    // connecting while already connected or accepting.
    EXPECT_TRUE(err && net::isTidal(*err, 1));
    listener->disconnect();
    EXPECT_TRUE(listener->isDisconnected());
}

TEST_F(SocketAccept, WithIPv6DisabledOnlyIPv4Listens) {
    auto listener = TidalSocket::create(delegate, delegateQueue);
    // Set before accepting, so acceptOnInterface opens only the IPv4 listener and isIPv6 stays
    // false.
    listener->setIPv6Enabled(false);
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0, nullptr));
    EXPECT_TRUE(listener->isIPv4());
    EXPECT_FALSE(listener->isIPv6());
    PeerConn c(bsdConnect(AF_INET, listener->localPort()));
    EXPECT_EQ(echo(c, "abcd"), "abcd");
    listener->disconnect();
}

TEST_F(SocketAccept, UnixPathListenerAndClient) {
    TempDir dir;
    std::string url = "file://" + dir.file("echo.sock");
    auto listener = TidalSocket::create(delegate, delegateQueue);
    ErrorRef err;
    ASSERT_TRUE(listener->acceptOnUrl(url, &err)) << (err ? err->text() : "");

    auto clientDelegate = std::make_shared<RecordingDelegate>(delegateQueue);
    auto client = TidalSocket::create(clientDelegate, delegateQueue);
    ASSERT_TRUE(client->connectToUrl(url, 5, &err));
    ASSERT_TRUE(clientDelegate->waitForCount(Event::ConnectUrl));
    EXPECT_EQ(clientDelegate->eventsOf(Event::ConnectUrl)[0].url, url);
    EXPECT_EQ(client->connectedUrl(), url);
    // A Unix-domain connection has no host, so connectedHost is empty while connectedUrl returns
    // the URL.
    EXPECT_EQ(client->connectedHost(), "");
    // Four bytes match the listener's 4-byte echo read. Tag 1 for the write and 2 for the read
    // keep their events apart.
    client->writeData(std::make_shared<const Bytes>(bytesOf("unix")), -1, 1);
    client->readDataToLength(4, -1, 2);
    ASSERT_TRUE(clientDelegate->waitForCount(Event::Read));
    EXPECT_EQ(textOf(clientDelegate->eventsOf(Event::Read)[0].data), "unix");
    client->disconnect();
    listener->disconnect();

    // The closed listener left its socket file: a new listener replaces it.
    struct stat st {};
    // lstat inspects the path itself, and S_ISSOCK confirms the leftover is a socket file.
    ASSERT_EQ(::lstat(dir.file("echo.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    auto again = TidalSocket::create(delegate, delegateQueue);
    EXPECT_TRUE(again->acceptOnUrl(url, &err));
    again->disconnect();
}

// A regular file at the listening path must not be removed. acceptOnUrl refuses with code 8, and
// the file's contents stay intact.
TEST_F(SocketAccept, UnixPathThatIsNotASocketIsLeftAlone) {
    TempDir dir;
    std::string path = dir.file("precious.txt");
    { std::ofstream(path) << "keep me"; }
    auto listener = TidalSocket::create(delegate, delegateQueue);
    ErrorRef err;
    EXPECT_FALSE(listener->acceptOnUrl("file://" + path, &err));
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isTidal(*err, 8));
    EXPECT_EQ(err->description, "Could not remove previous unix domain socket at given url.");
    std::ifstream in(path);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_TRUE(listener->isDisconnected());
}

TEST_F(SocketAccept, ChildNobodyKeepsClosesAndSaysSoWithoutSocket) {
    // With dropAccepted the delegate keeps no reference to the accepted socket, and no read is
    // queued. The test expects that socket to close and report a Disconnect with no socket and no
    // error.
    delegate->dropAccepted = true;
    delegate->onAccept = nullptr;
    auto listener = TidalSocket::create(delegate, delegateQueue);
    ASSERT_TRUE(listener->acceptOnPort(0, nullptr));
    PeerConn client(bsdConnect(AF_INET, listener->localPort()));
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto e = delegate->eventsOf(Event::Disconnect)[0];
    EXPECT_EQ(e.socket, nullptr);
    EXPECT_EQ(e.error, nullptr);
    EXPECT_TRUE(client.recvUntilClosed().empty());  // the peer sees the end
    listener->disconnect();
}
