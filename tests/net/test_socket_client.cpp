// The client socket against a scripted loopback peer: connecting, reading, writing,
// time-outs and closing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "NetTestSupport.h"
#include "platform/foundation/Clock.h"
#include "tests/support/LoopbackSocket.h"

using namespace nettest;
using net::ErrorRef;
using net::TidalSocket;

namespace {

// Sleeps the calling thread. The peer scripts use it to space out segments so that they tend to
// arrive separately.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Builds n bytes from the index and seed; seed 1 gives 7, 138, 13 for indices 0 to 2. Different
// seeds give different writes distinct contents, so misplaced bytes show up in comparisons.
Bytes pattern(std::size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 131 + seed * 7) & 0xFF);
    return b;
}

// Copies n bytes starting at from; the casts give the iterator offsets a signed type. The caller
// must keep from + n within b.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + long(from), b.begin() + long(from + n));
}

// Installs a manual clock for one case.
struct ManualClockScope {
    // Installed for the lifetime of the scope and removed by the destructor, so later cases run on
    // the normal clock. The cases below advance it by hand to drive their timeouts.
    std::shared_ptr<platform::ManualClock> clock = platform::ManualClock::install(platform::Date{1.7e9});
    ~ManualClockScope() { platform::ManualClock::uninstall(); }
};

// A write that a peer that does not read always stalls: with both ends' buffers
// fixed at kSmallBuffer the connection holds well under 1 MiB, and the payload
// stays cheap to build under the thread sanitizer (building 64 MiB took it seconds
// of one loaded core).
constexpr int kSmallBuffer = 64 << 10;
// 4 MiB, far beyond what the two 64 KiB buffers hold, so the write is still unfinished when the
// peer stops reading.
constexpr std::size_t kStallingWrite = 4 << 20;

class SocketClient : public NetTest {
protected:
    // Returns the socket even if connectToHost refused, recording the failure with EXPECT since a
    // function returning a value cannot use ASSERT. The connect itself completes later and is
    // reported through the delegate.
    std::shared_ptr<TidalSocket> connect(const ScriptedPeer& peer, double timeout = 5) {
        auto sock = TidalSocket::create(delegate, delegateQueue);
        ErrorRef err;
        EXPECT_TRUE(sock->connectToHost(peer.host(), peer.port(), timeout, &err)) << (err ? err->text() : "");
        return sock;
    }

    // Once connected, before any write.
    static void limitSendBuffer(TidalSocket& sock) {
        // The option is set through the descriptor from socketFD() inside performBlock. A smaller
        // send buffer lets a large write fill the descriptor sooner, which the write-timeout cases
        // wait for.
        sock.performBlock([&] {
            int bytes = kSmallBuffer;
            EXPECT_EQ(::setsockopt(sock.socketFD(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
        });
    }

    void TearDown() override {
        // Every recorded event must have reached the delegate on its delegate queue, whatever the
        // case did.
        for (auto& e : delegate->events()) EXPECT_TRUE(e.onDelegateQueue) << "event " << e.kind;
        NetTest::TearDown();
    }
};

}  // namespace

TEST_F(SocketClient, HeaderThenBodyArriveInOrderAcrossSegments) {
    Bytes payload = pattern(112);  // outlives the peer's thread
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        std::size_t at = 0;
        // The segment sizes add up to 112, the whole payload. The reads of 12 and 100 below
        // consume exactly this.
        for (std::size_t n : {1, 5, 7, 50, 49}) {
            c.send(slice(payload, at, n));
            at += n;
            pause(3);
        }
        // Keeps the connection open until the socket closes, so the disconnect reported below is
        // the socket's own, with no error.
        c.recvUntilClosed();
    });
    auto sock = TidalSocket::create(delegate, delegateQueue);
    sock->readDataToLength(4, -1, 99);  // before any connect: dropped
    ErrorRef err;
    // "localhost" is resolved, and the Connect event and connectedHost report the numeric address
    // 127.0.0.1.
    ASSERT_TRUE(sock->connectToHost("localhost", peer.port(), 5, &err));
    // Queued while the connect is still pending: served once it is up.
    sock->readDataToLength(12, -1, 1);
    sock->readDataToLength(100, -1, 2);
    sock->readDataToLength(0, -1, 98);  // nothing to read: refused

    // Only tags 1 and 2 complete. The read before connect and the zero-length read produce no
    // event, which the size check below confirms.
    ASSERT_TRUE(delegate->waitForCount(Event::Read, 2));
    auto events = delegate->events();
    ASSERT_EQ(events.front().kind, Event::Connect);
    EXPECT_EQ(events.front().host, "127.0.0.1");
    EXPECT_EQ(events.front().port, peer.port());
    auto reads = delegate->eventsOf(Event::Read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].tag, 1);
    EXPECT_EQ(reads[0].data, slice(payload, 0, 12));
    EXPECT_EQ(reads[1].tag, 2);
    EXPECT_EQ(reads[1].data, slice(payload, 12, 100));
    EXPECT_EQ(reads[0].socket, sock.get());
    EXPECT_TRUE(sock->isConnected());
    EXPECT_EQ(sock->connectedHost(), "127.0.0.1");
    EXPECT_EQ(sock->connectedPort(), peer.port());
    EXPECT_TRUE(sock->isIPv4());

    sock->disconnect();
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    // A disconnect asked for locally is reported with a null error.
    EXPECT_EQ(delegate->eventsOf(Event::Disconnect)[0].error, nullptr);
    EXPECT_TRUE(sock->isDisconnected());
    EXPECT_EQ(sock->connectedHost(), "");
    EXPECT_EQ(sock->connectedPort(), 0);
    // After closing, host, port and address family read as empty, zero or false.
    EXPECT_FALSE(sock->isIPv4());
    sock->disconnect();  // a second close says nothing
    delegate->drain();
    // Only one Disconnect is recorded although disconnect was called twice.
    EXPECT_EQ(delegate->count(Event::Disconnect), 1u);
}

// Reads of each kind against one byte stream cut into segments.
struct StreamCase {
    const char* name;
    std::vector<std::string> segments;
    struct Request {
        // Packet: a header of n bytes whose last one is the body's length as a digit.
        // Gather: packets of a 2-byte header, gathered up to n bytes.
        enum Kind { Fixed, Term, All, Packet, Gather } kind;
        std::uint64_t n;  // length, or maxLength for the others
        std::string term;
    };
    std::vector<Request> requests;
    std::vector<std::string> reads;  // expected, in order
    long closeCode;                  // expected close error code, 0: none expected
    // When nonzero, it is passed to setMaxReadLength before the requests; 0 keeps the socket's
    // default.
    std::uint64_t maxReadLength = 0;
    // Send each later segment only once a read has taken the ones before: where reads
    // gather whatever has arrived, what they return must not hang on the scheduler.
    bool segmentAfterEachRead = false;
};

// Runs the stream cases with the client fixture, so its TearDown also checks that every event came
// on the delegate queue.
class StreamReads : public SocketClient, public ::testing::WithParamInterface<StreamCase> {};

// Tags count from 1 in request order, so read i must carry tag i + 1. A request that fails leaves
// no Read, and closeCode says which error must end the connection instead.
TEST_P(StreamReads, DeliverExactlyTheRequestedBytes) {
    const StreamCase& c = GetParam();
    ScriptedPeer peer;
    peer.run([&](PeerConn& conn) {
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            // Before segment i, the peer waits until i reads are recorded, so a gathering read
            // sees only the segments sent so far.
            if (i > 0 && c.segmentAfterEachRead) delegate->waitForCount(Event::Read, i);
            conn.send(c.segments[i]);
            pause(3);
        }
        // When a close is expected, the script returns right after its last segment. The cases
        // with a close code rely on the peer's end of stream coming then.
        if (c.closeCode == 0) conn.recvUntilClosed();
    });
    auto sock = connect(peer);
    if (c.maxReadLength) sock->setMaxReadLength(c.maxReadLength);
    long tag = 0;
    for (auto& r : c.requests) {
        ++tag;
        switch (r.kind) {
            case StreamCase::Request::Fixed:
                sock->readDataToLength(r.n, -1, tag);
                break;
            case StreamCase::Request::Term:
                sock->readDataToData(bytesOf(r.term), -1, r.n, tag);
                break;
            case StreamCase::Request::All:
                // A fresh empty buffer at offset 0, with r.n as the most bytes one read may
                // return. With 0, as in one case below, the read takes what is there.
                sock->readDataWithTimeout(-1, std::make_shared<Bytes>(), 0, r.n, tag);
                break;
            case StreamCase::Request::Packet:
                sock->readHeaderAndBody(
                    r.n, -1, [](std::span<const std::uint8_t> h) { return std::uint64_t(h.back() - '0'); }, -1, tag);
                break;
            case StreamCase::Request::Gather:
                sock->readHeaderAndBody(
                    2, -1, [](std::span<const std::uint8_t> h) { return std::uint64_t(h.back() - '0'); }, -1, tag, r.n);
                break;
        }
    }
    if (c.closeCode) {
        ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
        auto err = delegate->eventsOf(Event::Disconnect)[0].error;
        ASSERT_TRUE(err);
        EXPECT_TRUE(net::isTidal(*err, c.closeCode)) << err->text();
    } else {
        // Waits for all expected reads; the exact count is checked below, so an extra read also
        // fails.
        ASSERT_TRUE(delegate->waitForCount(Event::Read, c.reads.size()));
    }
    auto reads = delegate->eventsOf(Event::Read);
    ASSERT_EQ(reads.size(), c.reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(textOf(reads[i].data), c.reads[i]) << "read " << i;
        EXPECT_EQ(reads[i].tag, long(i + 1));
    }
    sock->disconnect();
}

using R = StreamCase::Request;
// Fields in order are name, segments, requests, expected reads and close code, then optionally max
// read length and segmentAfterEachRead. With a gather limit of 9, "H3abc" (5) plus "H2xy" (4) make
// 9, so "H1z" waits for the next read. With max read length 8, a body of 9 is left unread, so the
// header comes alone and the next fixed read of 4 starts at what follows it. A 14-byte line
// against a terminator bound of 10 closes with code 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamReads,
    ::testing::Values(StreamCase{"TerminatorSplitOverSegments",
                                 {"GET /a\r", "\nHost: x\r\n\r", "\nbody"},
                                 {{R::Term, 0, "\r\n"}, {R::Term, 0, "\r\n"}, {R::Term, 0, "\r\n"}, {R::Fixed, 4, ""}},
                                 {"GET /a\r\n", "Host: x\r\n", "\r\n", "body"},
                                 0},
                      StreamCase{"LongTerminatorOneByteAtATime",
                                 {"a", "b", "<", "<", "E", "N", "D", ">", ">", "t", "a", "i", "l"},
                                 {{R::Term, 0, "<<END>>"}, {R::Fixed, 4, ""}},
                                 {"ab<<END>>", "tail"},
                                 0},
                      StreamCase{"TerminatorThenBytesForTheNextRead",
                                 {"one\ntwo\nthree\n"},
                                 {{R::Term, 0, "\n"}, {R::Fixed, 3, ""}, {R::Term, 0, "\n"}, {R::Term, 0, "\n"}},
                                 {"one\n", "two", "\n", "three\n"},
                                 0},
                      StreamCase{"ReadAllBoundedByMaxLength",
                                 {"0123456789"},
                                 {{R::All, 4, ""}, {R::All, 4, ""}, {R::Fixed, 2, ""}},
                                 {"0123", "4567", "89"},
                                 0},
                      StreamCase{"ShortFixedReadsShareOneSegmentWithOtherKinds",
                                 {"0123abcdefgh\nrest"},
                                 {{R::Fixed, 4, ""}, {R::Fixed, 8, ""}, {R::Term, 0, "\n"}, {R::All, 0, ""}},
                                 {"0123", "abcdefgh", "\n", "rest"},
                                 0},
                      StreamCase{"FixedReadTakesBufferedBytesThenTheNextSegment",
                                 {"ab", "cdefgh"},
                                 {{R::Fixed, 1, ""}, {R::Fixed, 5, ""}, {R::Fixed, 2, ""}},
                                 {"a", "bcdef", "gh"},
                                 0},
                      StreamCase{"BytesReadAheadStillReachReadsAfterThePeerCloses",
                                 {"abcdef"},
                                 {{R::Fixed, 2, ""}, {R::Fixed, 2, ""}, {R::Fixed, 2, ""}, {R::Fixed, 2, ""}},
                                 {"ab", "cd", "ef"},
                                 7},
                      StreamCase{"PacketsWithAndWithoutBodiesFromOneSegment",
                                 {"H3abcH0H2xyrest"},
                                 {{R::Packet, 2, ""}, {R::Packet, 2, ""}, {R::Packet, 2, ""}, {R::Fixed, 4, ""}},
                                 {"H3abc", "H0", "H2xy", "rest"},
                                 0},
                      StreamCase{"PacketHeaderAndBodySplitOverSegments",
                                 {"H", "5ab", "cde", "H1z"},
                                 {{R::Packet, 2, ""}, {R::Packet, 2, ""}},
                                 {"H5abcde", "H1z"},
                                 0},
                      StreamCase{"PacketBodyAboveTheLongestReadIsLeftForTheNextRead",
                                 {"H9123456789"},
                                 {{R::Packet, 2, ""}, {R::Fixed, 4, ""}},
                                 {"H9", "1234"},
                                 0,
                                 8},
                      StreamCase{"WholePacketsThatArrivedTogetherComeInOneRead",
                                 {"H3abcH0H2xyH1", "z"},
                                 {{R::Gather, 100, ""}, {R::Gather, 100, ""}},
                                 {"H3abcH0H2xy", "H1z"},
                                 0,
                                 0,
                                 true},
                      StreamCase{"AHeaderWhoseBodyIsLeftUnreadGathersNone",
                                 {"H9H1aH1bH1c"},
                                 {{R::Gather, 100, ""}, {R::Fixed, 4, ""}},
                                 {"H9", "H1aH"},
                                 0,
                                 8},
                      StreamCase{"GatheredPacketsStayWithinTheirLimit",
                                 {"H3abcH2xyH1z"},
                                 {{R::Gather, 9, ""}, {R::Gather, 9, ""}},
                                 {"H3abcH2xy", "H1z"},
                                 0},
                      StreamCase{"PeerClosesMidPacketBody", {"H5ab"}, {{R::Packet, 2, ""}}, {}, 7},
                      StreamCase{"TerminatorNotWithinMaxLength", {"0123456789abc\n"}, {{R::Term, 10, "\n"}}, {}, 6},
                      StreamCase{"PeerClosesBeforeTheTerminator", {"no end in sight"}, {{R::Term, 0, "\n"}}, {}, 7}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return i.param.name; });

// After the first 10 of 25 bytes, the read reports partial progress 10 / 25 = 0.4 with its tag.
// Once it completes no read is pending, so progress is NaN and total 0.
TEST_F(SocketClient, PartialProgressIsReportedAndTheReadCompletesWhole) {
    Bytes payload = pattern(25);  // outlives the peer's thread
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        c.send(slice(payload, 0, 10));
        // Holds back the last 15 bytes until the test has checked the partial progress.
        peer.waitSignal();
        c.send(slice(payload, 10, 15));
        c.recvUntilClosed();
    });
    auto sock = connect(peer);
    sock->readDataToLength(25, -1, 7);
    ASSERT_TRUE(delegate->waitForCount(Event::ReadPartial));
    EXPECT_EQ(delegate->eventsOf(Event::ReadPartial)[0].length, 10u);
    long tag = 0;
    std::uint64_t done = 0, total = 0;
    EXPECT_FLOAT_EQ(sock->progressOfReadReturningTag(&tag, &done, &total), 0.4f);
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(total, 25u);
    peer.signal();
    ASSERT_TRUE(delegate->waitForCount(Event::Read));
    EXPECT_EQ(delegate->eventsOf(Event::Read)[0].data, payload);
    EXPECT_TRUE(std::isnan(sock->progressOfReadReturningTag(&tag, &done, &total)));
    EXPECT_EQ(total, 0u);
    sock->disconnect();
}

// Only 4 of 12 bytes arrive before the peer closes. They are reported as partial progress, never
// as a Read, and the socket closes with code 7.
TEST_F(SocketClient, PeerClosingMidReadClosesWithCode7AndDeliversNothing) {
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        c.send("abcd");
        pause(20);
        c.close();
    });
    auto sock = connect(peer);
    sock->readDataToLength(12, -1, 1);
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isTidal(*err, 7));
    EXPECT_EQ(err->description, "Socket closed by remote peer");
    EXPECT_EQ(delegate->count(Event::Read), 0u);
    auto partial = delegate->eventsOf(Event::ReadPartial);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].length, 4u);
}

// The peer stops sending after "hello" but keeps reading. The socket reports the closed read
// stream yet stays connected and can still write.
TEST_F(SocketClient, HalfDuplexKeepsTheWriteSideOpen) {
    ScriptedPeer peer;
    Bytes got;
    peer.run([&](PeerConn& c) {
        c.send("hello");
        c.shutdownWrite();
        got = c.recv(4);
        c.recvUntilClosed();
    });
    auto sock = TidalSocket::create(delegate, delegateQueue);
    // Turned off so that meeting the end of the stream reports CloseReadStream instead of closing
    // the socket.
    sock->setAutoDisconnectOnClosedReadStream(false);
    EXPECT_FALSE(sock->autoDisconnectOnClosedReadStream());
    ASSERT_TRUE(sock->connectToHost(peer.host(), peer.port(), 5, nullptr));
    sock->readDataToLength(5, -1, 1);
    ASSERT_TRUE(delegate->waitForCount(Event::Read));
    sock->readDataToLength(1, -1, 2);  // meets the end of the stream
    ASSERT_TRUE(delegate->waitForCount(Event::CloseReadStream));
    EXPECT_TRUE(sock->isConnected());
    auto pong = std::make_shared<const Bytes>(bytesOf("pong"));
    sock->writeData(pong, -1, 3);
    ASSERT_TRUE(delegate->waitForCount(Event::Write));
    sock->disconnect();
    // Joined before got is read, since the peer thread writes it.
    peer.join();
    EXPECT_EQ(textOf(got), "pong");
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    EXPECT_EQ(delegate->eventsOf(Event::Disconnect)[0].error, nullptr);
}

TEST_F(SocketClient, WriteCompletionsComeInOrderWithTheVeryDataObject) {
    ScriptedPeer peer;
    std::vector<std::shared_ptr<const Bytes>> writes = {
        std::make_shared<const Bytes>(pattern(12, 1)), std::make_shared<const Bytes>(pattern(1000, 2)),
        std::make_shared<const Bytes>(pattern(30, 3)), std::make_shared<const Bytes>(pattern(4 << 20, 4))};
    Bytes expected;
    for (auto& w : writes) expected.insert(expected.end(), w->begin(), w->end());
    Bytes received;
    // The peer reads the exact total, 12 + 1000 + 30 + 4194304 = 4195346 bytes, within 10 seconds.
    peer.run([&](PeerConn& c) { received = c.recv(expected.size(), 10); });
    auto sock = connect(peer);
    long tag = 0;
    for (auto& w : writes) sock->writeData(w, -1, ++tag);
    sock->writeData(std::make_shared<const Bytes>(), -1, 99);  // empty: nothing queued
    // A null buffer is likewise ignored: after drain exactly four Write events remain.
    sock->writeData(nullptr, -1, 98);
    ASSERT_TRUE(delegate->waitForCount(Event::Write, writes.size(), 10));
    auto done = delegate->eventsOf(Event::Write);
    ASSERT_EQ(done.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(done[i].tag, long(i + 1));
        // The completion hands back the very shared buffer that was written, compared by pointer,
        // not merely equal bytes.
        EXPECT_EQ(done[i].written.get(), writes[i].get()) << "not the same object";
    }
    std::uint64_t partial = 0;
    for (auto& e : delegate->eventsOf(Event::WritePartial)) {
        EXPECT_EQ(e.tag, 4);
        partial += e.length;
    }
    // The partial reports together stay below the write's full size.
    EXPECT_LT(partial, writes[3]->size());
    peer.join();
    EXPECT_TRUE(received == expected);
    delegate->drain();
    EXPECT_EQ(delegate->count(Event::Write), writes.size());
    sock->disconnect();
}

TEST_F(SocketClient, ReadTimeoutIsExtendedThenClosesWithCode4) {
    ManualClockScope manual;
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        peer.waitSignal();
        c.close();
    });
    // No connect timeout, so the only timer the manual clock drives is the read's.
    auto sock = connect(peer, -1);
    ASSERT_TRUE(delegate->waitForCount(Event::Connect));
    // As the expectations below show, the first read timeout is extended by 0.3 s and the second
    // by nothing, which ends the read.
    delegate->readExtensions = {0.3, 0};
    sock->readDataToLength(10, 0.5, 5);
    // performBlock returns after its block has run on the socket's queue, so an empty block acts
    // as a barrier for work queued before it.
    sock->performBlock([] {});  // the read and its timer are in place

    // 0.49 s is just short of the 0.5 s timeout, so none fires yet; 0.01 more reaches it exactly.
    manual.clock->advance(0.49);
    sock->performBlock([] {});
    EXPECT_EQ(delegate->count(Event::ReadTimeout), 0u);
    manual.clock->advance(0.01);
    ASSERT_TRUE(delegate->waitForCount(Event::ReadTimeout, 1));
    EXPECT_DOUBLE_EQ(delegate->eventsOf(Event::ReadTimeout)[0].elapsed, 0.5);
    EXPECT_EQ(delegate->eventsOf(Event::ReadTimeout)[0].tag, 5);
    delegate->drain();
    sock->performBlock([] {});  // the extension is applied

    // 0.5 + 0.3 = 0.8 s have elapsed at the second timeout. Its answer of 0 makes the socket close
    // with code 4.
    manual.clock->advance(0.3);
    ASSERT_TRUE(delegate->waitForCount(Event::ReadTimeout, 2));
    EXPECT_DOUBLE_EQ(delegate->eventsOf(Event::ReadTimeout)[1].elapsed, 0.8);
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isTidal(*err, 4));
    EXPECT_EQ(err->description, "Read operation timed out");
    EXPECT_EQ(delegate->count(Event::Read), 0u);
    // Lets the peer's script finish so its thread can end.
    peer.signal();
}

TEST_F(SocketClient, WriteTimeoutAgainstAPeerThatStopsReading) {
    ManualClockScope manual;
    ScriptedPeer peer;
    // A small receive buffer on the peer and a small send buffer on the socket make the 4 MiB
    // write stall while the peer is not reading.
    peer.limitReceiveBuffer(kSmallBuffer);
    peer.run([&](PeerConn& c) {
        peer.waitSignal();
        c.close();
    });
    auto sock = connect(peer, -1);
    ASSERT_TRUE(delegate->waitForCount(Event::Connect));
    limitSendBuffer(*sock);
    // Timeout 10 s with tag 1; advancing the manual clock by 10 s expires it.
    sock->writeData(std::make_shared<const Bytes>(kStallingWrite, 'x'), 10, 1);
    ASSERT_TRUE(delegate->waitForCount(Event::WritePartial));  // the descriptor is full
    manual.clock->advance(10);
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isTidal(*err, 5));
    EXPECT_EQ(err->description, "Write operation timed out");
    // The timeout is reported once, and the unfinished write never completes.
    EXPECT_EQ(delegate->count(Event::WriteTimeout), 1u);
    EXPECT_EQ(delegate->count(Event::Write), 0u);
    peer.signal();
}

TEST_F(SocketClient, ExtendedWriteTimeoutLetsAStalledWriteFinish) {
    ManualClockScope manual;
    auto data = std::make_shared<const Bytes>(kStallingWrite, 'y');
    ScriptedPeer peer;
    peer.limitReceiveBuffer(kSmallBuffer);
    peer.run([&](PeerConn& c) {
        peer.waitSignal();
        c.recv(data->size(), 30);
        peer.waitSignal();
        c.close();
    });
    auto sock = connect(peer, -1);
    ASSERT_TRUE(delegate->waitForCount(Event::Connect));
    limitSendBuffer(*sock);
    // The single extension grants 2 more seconds when the 1-second timeout fires, moving the
    // deadline from 1 s to 3 s on the manual clock.
    delegate->writeExtensions = {2};
    sock->writeData(data, 1, 3);
    ASSERT_TRUE(delegate->waitForCount(Event::WritePartial));  // the descriptor is full

    long tag = 0;
    std::uint64_t done = 0, total = 0;
    // Progress is done / total for the write in flight. It lies strictly between 0 and 1 while the
    // descriptor is full.
    float progress = sock->progressOfWriteReturningTag(&tag, &done, &total);
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(total, data->size());
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, total);
    EXPECT_FLOAT_EQ(progress, float(double(done) / double(total)));

    manual.clock->advance(1);
    ASSERT_TRUE(delegate->waitForCount(Event::WriteTimeout, 1));
    EXPECT_DOUBLE_EQ(delegate->eventsOf(Event::WriteTimeout)[0].elapsed, 1);
    EXPECT_EQ(delegate->eventsOf(Event::WriteTimeout)[0].tag, 3);
    delegate->drain();
    sock->performBlock([] {});  // the extension is applied: 2 s from now

    // 1 + 1.99 = 2.99 s, just short of the extended deadline at 3 s, so no second timeout fires.
    manual.clock->advance(1.99);
    sock->performBlock([] {});
    peer.signal();  // the peer reads: the paused write must go on by itself
    // Allows up to 30 s of real time for the 4 MiB to drain through the small buffers.
    ASSERT_TRUE(delegate->waitForCount(Event::Write, 1, 30));
    EXPECT_EQ(delegate->eventsOf(Event::Write)[0].written, data);
    EXPECT_EQ(delegate->count(Event::WriteTimeout), 1u);
    EXPECT_EQ(delegate->count(Event::Disconnect), 0u);
    EXPECT_TRUE(std::isnan(sock->progressOfWriteReturningTag(&tag, &done, &total)));
    EXPECT_EQ(total, 0u);
    sock->disconnect();
    // Releases the peer's second wait so it closes and its thread ends.
    peer.signal();
}

TEST_F(SocketClient, RefusedConnectReportsThePOSIXError) {
    const std::uint16_t closedPort = testsupport::freeLoopbackPort();  // nothing listens there now

    auto sock = TidalSocket::create(delegate, delegateQueue);
    // connectToHost returns true because the refusal comes later from connect(). The POSIX error
    // then arrives with the Disconnect.
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", closedPort, 5, nullptr));
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isPOSIX(*err, ECONNREFUSED)) << err->text();
    EXPECT_EQ(err->failureReason, "Error in connect() function");
    EXPECT_EQ(delegate->count(Event::Connect), 0u);
    EXPECT_TRUE(sock->isDisconnected());
}

TEST_F(SocketClient, ConnectTimeoutClosesWithCode3) {
    ManualClockScope manual;
    // A listener whose backlog is full drops further handshakes: connect() hangs.
    const auto listener = testsupport::bindLoopback(0, SOCK_CLOEXEC);
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The filler's connection fills the backlog, so the socket's connect below stays pending.
    ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address), 0);

    auto sock = TidalSocket::create(delegate, delegateQueue);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port, 10, nullptr));
    // Real time passes and the barrier runs, yet no Disconnect comes: the 10-second connect
    // timeout follows the manual clock only.
    pause(50);
    sock->performBlock([] {});
    EXPECT_EQ(delegate->count(Event::Disconnect), 0u);
    manual.clock->advance(10);
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isTidal(*err, 3));
    EXPECT_EQ(err->description, "Attempt to connect to host timed out");
    EXPECT_EQ(delegate->count(Event::Connect), 0u);
    ::close(filler);
    ::close(listener.fd);
}

TEST_F(SocketClient, DisconnectDuringLookupDropsItsResult) {
    ScriptedPeer peer;
    // Hold every thread of the global queue so that the lookup waits behind them.
    // The blocks share the gate: the last may still be leaving it when the test ends.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        // Counts the blocks that have begun, so the test knows when they occupy the queue's
        // threads.
        std::atomic<int> started{0};
    };
    // Shared with the blocks, which may still hold it after the test returns.
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < 16; ++i) {
        platform::dispatch::globalQueue()->async([gate] {
            ++gate->started;
            std::unique_lock<std::mutex> lock(gate->m);
            gate->cv.wait(lock, [&] { return gate->release; });
        });
    }
    while (gate->started < 2) pause(1);

    auto sock = TidalSocket::create(delegate, delegateQueue);
    // The host lookup waits on the global queue behind the held blocks, so it cannot finish before
    // the disconnect below.
    ASSERT_TRUE(sock->connectToHost(peer.host(), peer.port(), 5, nullptr));
    EXPECT_FALSE(sock->isDisconnected());
    sock->disconnect();
    {
        std::lock_guard<std::mutex> lock(gate->m);
        gate->release = true;
    }
    gate->cv.notify_all();
    while (gate->started < 16) pause(1);
    // Gives the released lookup time to finish. Its result must be dropped, leaving exactly one
    // Disconnect with no error and no Connect.
    pause(50);
    sock->performBlock([] {});
    delegate->drain();
    ASSERT_EQ(delegate->count(Event::Disconnect), 1u);
    EXPECT_EQ(delegate->eventsOf(Event::Disconnect)[0].error, nullptr);
    EXPECT_EQ(delegate->count(Event::Connect), 0u);
    EXPECT_TRUE(sock->isDisconnected());
}

TEST_F(SocketClient, ClearedDelegateGetsNoDisconnectButMessagesAlreadySent) {
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        c.send("0123456789ab");
        c.recvUntilClosed();
    });
    auto sock = connect(peer);
    ASSERT_TRUE(delegate->waitForCount(Event::Connect));
    // Hold the delegate queue so that the read's message waits on it.
    std::promise<void> hold;
    auto held = hold.get_future().share();
    // Blocks the delegate queue until the promise is set, so messages queue up behind this block.
    delegateQueue->async([held] { held.wait(); });
    sock->readDataToLength(12, -1, 3);
    // Polls for up to 500 × 2 ms = 1 s until no read is pending. That means the read finished and
    // its message waits on the held queue.
    for (int i = 0; i < 500 && !std::isnan(sock->progressOfReadReturningTag(nullptr, nullptr, nullptr)); ++i) pause(2);
    // Clearing the delegate before disconnecting drops the Disconnect message. The Read already
    // sent is still delivered once the queue is released.
    sock->setDelegate(nullptr);
    sock->disconnect();
    EXPECT_TRUE(sock->isDisconnected());
    EXPECT_EQ(sock->delegate(), nullptr);
    hold.set_value();
    delegate->drain();
    EXPECT_EQ(delegate->count(Event::Read), 1u);
    EXPECT_EQ(delegate->count(Event::Disconnect), 0u);
}

TEST_F(SocketClient, DisconnectAfterWritingFinishesQueuedWritesOnly) {
    ScriptedPeer peer;
    Bytes received;
    peer.run([&](PeerConn& c) { received = c.recvUntilClosed(); });
    auto sock = connect(peer);
    sock->writeData(std::make_shared<const Bytes>(bytesOf("first,")), -1, 1);
    sock->writeData(std::make_shared<const Bytes>(bytesOf("second")), -1, 2);
    // Writes queued before this call still go out; the later write and read are ignored.
    sock->disconnectAfterWriting();
    sock->writeData(std::make_shared<const Bytes>(bytesOf("late")), -1, 3);
    sock->readDataToLength(1, -1, 4);
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto writes = delegate->eventsOf(Event::Write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].tag, 1);
    EXPECT_EQ(writes[1].tag, 2);
    EXPECT_EQ(delegate->eventsOf(Event::Disconnect)[0].error, nullptr);
    peer.join();
    // The peer receives only the two earlier writes, in order.
    EXPECT_EQ(textOf(received), "first,second");
}

TEST_F(SocketClient, DestroyingAStartedSocketSendsDisconnectWithoutSocket) {
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) { c.recvUntilClosed(); });
    auto sock = connect(peer);
    ASSERT_TRUE(delegate->waitForCount(Event::Connect));
    // Dropping the last reference to a connected socket closes it. The Disconnect is reported
    // without a socket, since none remains.
    sock.reset();
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto e = delegate->eventsOf(Event::Disconnect)[0];
    EXPECT_EQ(e.socket, nullptr);
    EXPECT_EQ(e.error, nullptr);
}

TEST_F(SocketClient, CallerBufferGrowsAndTheResultViewsIt) {
    Bytes payload = pattern(20);  // outlives the peer's thread
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        c.send(payload);
        c.recvUntilClosed();
    });
    auto sock = connect(peer);
    // Holds 100 bytes of 7, so the read appends at offset 100, and byte 99 shows the earlier
    // content survives.
    auto buffer = std::make_shared<Bytes>(100, 7);
    sock->readDataToLength(20, -1, buffer, 100, 1);
    // An offset beyond its buffer is refused. (The first buffer is the socket's until
    // its read completes, so another one is used here.)
    sock->readDataToLength(20, -1, std::make_shared<Bytes>(100), 101, 2);
    ASSERT_TRUE(delegate->waitForCount(Event::Read));
    auto r = delegate->eventsOf(Event::Read)[0];
    EXPECT_EQ(r.view.buffer(), buffer);
    EXPECT_EQ(r.view.offset(), 100u);
    EXPECT_EQ(r.data, payload);
    // 100 + 20 = 120: the buffer grew by the bytes read, and the result is a view of it starting
    // at offset 100.
    ASSERT_EQ(buffer->size(), 120u);
    EXPECT_EQ((*buffer)[99], 7);
    sock->disconnect();
    delegate->drain();
    // The refused read never completes, so only one Read is recorded.
    EXPECT_EQ(delegate->count(Event::Read), 1u);
}

TEST_F(SocketClient, OversizedReadsCloseWithCode6) {
    // A fixed length beyond the socket's limit, and a terminator that never comes.
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) { c.recvUntilClosed(); });
    auto sock = connect(peer);
    sock->setMaxReadLength(1000);
    // 2^40 bytes, far above the limit of 1000 set just before.
    sock->readDataToLength(std::uint64_t(1) << 40, -1, 1);
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    EXPECT_TRUE(net::isTidal(*delegate->eventsOf(Event::Disconnect)[0].error, 6));

    // A separate delegate keeps this socket's events apart from the first one's.
    auto other = std::make_shared<RecordingDelegate>(delegateQueue);
    ScriptedPeer flood;
    flood.run([&](PeerConn& c) {
        // 1 MiB + 4096 bytes with no newline. The terminator read closes with code 6 instead of
        // waiting on.
        c.send(Bytes((1 << 20) + 4096, 'a'));
        c.recvUntilClosed();
    });
    auto sock2 = TidalSocket::create(other, delegateQueue);
    ASSERT_TRUE(sock2->connectToHost(flood.host(), flood.port(), 5, nullptr));
    sock2->readDataToData(bytesOf("\n"), -1, 1);
    ASSERT_TRUE(other->waitForCount(Event::Disconnect));
    EXPECT_TRUE(net::isTidal(*other->eventsOf(Event::Disconnect)[0].error, 6));
}

// Operations refused before anything starts: false plus the error, nothing later.
struct RefusalCase {
    const char* name;
    // Builds a socket from the given delegate and queue, makes the call and returns its result;
    // the refusal goes into the error pointer.
    std::function<bool(const std::shared_ptr<RecordingDelegate>&, platform::dispatch::QueueRef, ErrorRef*)> call;
    long code;
    std::string text;
};

class Refusals : public SocketClient, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal returns false at once with a Tidal-domain error of the given code and text, and no
// event is ever delivered.
TEST_P(Refusals, AnswerFalseWithTheirError) {
    const RefusalCase& c = GetParam();
    ErrorRef err;
    EXPECT_FALSE(c.call(delegate, delegateQueue, &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->domain, net::kTidalSocketErrorDomain);
    EXPECT_EQ(err->code, c.code);
    EXPECT_EQ(err->description, c.text);
    delegate->drain();
    EXPECT_EQ(delegate->events().size(), 0u);
}

namespace {
using DelegateRef = std::shared_ptr<RecordingDelegate>;
std::shared_ptr<TidalSocket> make(const DelegateRef& d, platform::dispatch::QueueRef q) {
    return TidalSocket::create(d, q);
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"NoDelegate",
                    [](const DelegateRef&, platform::dispatch::QueueRef q, ErrorRef* e) {
                        // No delegate at all, while the queue is valid.
                        return TidalSocket::create(nullptr, q)->connectToHost("127.0.0.1", 1, e);
                    },
                    1, "Attempting to connect without a delegate. Set a delegate first."},
        RefusalCase{"NoDelegateQueue",
                    [](const DelegateRef& d, platform::dispatch::QueueRef, ErrorRef* e) {
                        return make(d, nullptr)->connectToHost("127.0.0.1", 1, e);
                    },
                    1, "Attempting to connect without a delegate queue. Set a delegate queue first."},
        RefusalCase{"EmptyHost",
                    [](const DelegateRef& d, platform::dispatch::QueueRef q, ErrorRef* e) {
                        return make(d, q)->connectToHost("", 1, e);
                    },
                    2, "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string."},
        RefusalCase{"BothIPVersionsDisabled",
                    [](const DelegateRef& d, platform::dispatch::QueueRef q, ErrorRef* e) {
                        auto s = make(d, q);
                        s->setIPv4Enabled(false);
                        s->setIPv6Enabled(false);
                        bool ok = s->connectToHost("127.0.0.1", 1, e);
                        // The case fails if the connect succeeded or if either IP version came
                        // back enabled.
                        return ok || s->isIPv4Enabled() || s->isIPv6Enabled();
                    },
                    1, "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."},
        RefusalCase{"ShortIPv6Address",
                    [](const DelegateRef& d, platform::dispatch::QueueRef q, ErrorRef* e) {
                        // 16 bytes tagged AF_INET6 are shorter than a sockaddr_in6, so the address
                        // is refused as invalid.
                        Bytes block(16, 0);
                        sa_family_t f = AF_INET6;
                        std::memcpy(block.data(), &f, sizeof f);
                        return make(d, q)->connectToAddress(block, e);
                    },
                    2, "A valid IPv4 or IPv6 address was not given"},
        RefusalCase{"UnknownInterface",
                    [](const DelegateRef& d, platform::dispatch::QueueRef q, ErrorRef* e) {
                        // An interface name that does not exist is refused before connecting.
                        return make(d, q)->connectToHost("127.0.0.1", 1, "nosuchif0", -1, e);
                    },
                    2, "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        RefusalCase{"UnixPathTooLong",
                    [](const DelegateRef& d, platform::dispatch::QueueRef q, ErrorRef* e) {
                        // A 205-character path is refused with code 2 before any connect starts.
                        return make(d, q)->connectToUrl("file:///tmp/" + std::string(200, 'x'), -1, e);
                    },
                    2, "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        RefusalCase{"SecondConnect",
                    [](const DelegateRef&, platform::dispatch::QueueRef q, ErrorRef* e) {
                        ScriptedPeer quiet;
                        // A separate delegate takes the first connect's events, so the checked
                        // delegate stays empty.
                        auto own = std::make_shared<RecordingDelegate>(q);  // the first connect's record
                        auto s = TidalSocket::create(own, q);
                        // If the first connect is refused, returning true makes the case fail.
                        if (!s->connectToHost(quiet.host(), quiet.port(), -1, nullptr)) return true;
                        bool second = s->connectToHost(quiet.host(), quiet.port(), -1, e);
                        s->disconnect();
                        own->drain();
                        return second;
                    },
                    1, "Attempting to connect while connected or accepting connections. Disconnect first."},
        RefusalCase{"AcceptWithoutDelegateQueue",
                    [](const DelegateRef& d, platform::dispatch::QueueRef, ErrorRef* e) {
                        return make(d, nullptr)->acceptOnPort(0, e);
                    },
                    1, "Attempting to accept without a delegate queue. Set a delegate queue first."}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

// The same exchange over each transport the socket can connect with.
struct TransportCase {
    const char* name;
    ScriptedPeer::Family family;
    std::string host;  // empty: the peer's Unix path
    // Inverted into setIPv4PreferredOverIPv6 below.
    bool preferIPv6;
    // The host that the Connect event and connectedHost must report.
    std::string connectedHost;
};

class Transports : public SocketClient, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(Transports, ConnectExchangeAndReportTheDetails) {
    const TransportCase& c = GetParam();
    TempDir dir;
    // The Unix case listens at this path in the temporary directory.
    ScriptedPeer peer(c.family, dir.file("peer.sock"));
    Bytes got;
    peer.run([&](PeerConn& conn) {
        conn.send("0123456789");
        got = conn.recv(4);
        conn.recvUntilClosed();
    });
    auto sock = TidalSocket::create(delegate, delegateQueue);
    sock->setIPv4PreferredOverIPv6(!c.preferIPv6);
    ErrorRef err;
    if (c.host.empty())
        ASSERT_TRUE(sock->connectToUrl("file://" + peer.path(), 5, &err));
    else
        ASSERT_TRUE(sock->connectToHost(c.host, peer.port(), 5, &err));
    sock->readDataToLength(10, -1, 1);
    sock->writeData(std::make_shared<const Bytes>(bytesOf("pong")), -1, 2);
    ASSERT_TRUE(delegate->waitForCount(Event::Read));
    ASSERT_TRUE(delegate->waitForCount(Event::Write));
    EXPECT_EQ(textOf(delegate->eventsOf(Event::Read)[0].data), "0123456789");
    auto first = delegate->events().front();
    if (c.host.empty()) {
        EXPECT_EQ(first.kind, Event::ConnectUrl);
        EXPECT_EQ(first.url, "file://" + peer.path());
        EXPECT_EQ(sock->connectedHost(), "");
    } else {
        EXPECT_EQ(first.kind, Event::Connect);
        EXPECT_EQ(first.host, c.connectedHost);
        EXPECT_EQ(sock->connectedHost(), c.connectedHost);
        EXPECT_EQ(sock->isIPv6(), c.family == ScriptedPeer::Family::V6);
        EXPECT_NE(sock->localPort(), 0);
    }
    sock->disconnect();
    peer.join();
    EXPECT_EQ(textOf(got), "pong");
}

// With IPv6 preferred, "localhost" must reach the IPv6 peer and report "::1".
INSTANTIATE_TEST_SUITE_P(
    Cases, Transports,
    ::testing::Values(TransportCase{"IPv4", ScriptedPeer::Family::V4, "127.0.0.1", false, "127.0.0.1"},
                      TransportCase{"IPv6", ScriptedPeer::Family::V6, "::1", false, "::1"},
                      TransportCase{"LocalhostPreferringIPv6", ScriptedPeer::Family::V6, "localhost", true, "::1"},
                      TransportCase{"UnixPath", ScriptedPeer::Family::Unix, "", false, ""}),
    [](const ::testing::TestParamInfo<TransportCase>& i) { return i.param.name; });

TEST_F(SocketClient, InterfaceWithPortBindsTheLocalEnd) {
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) { c.recvUntilClosed(); });
    // A free local port to bind to.
    const std::uint16_t localPort = testsupport::freeLoopbackPort();

    auto sock = TidalSocket::create(delegate, delegateQueue);
    ErrorRef err;
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", peer.port(), "127.0.0.1:" + std::to_string(localPort), 5, &err))
        << (err ? err->text() : "");
    ASSERT_TRUE(delegate->waitForCount(Event::Connect));
    EXPECT_EQ(sock->localPort(), localPort);
    EXPECT_EQ(sock->localHost(), "127.0.0.1");
    sock->disconnect();
}

TEST_F(SocketClient, DisconnectAfterReadingServesThePendingReadFirst) {
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        // The peer sends only when signalled, so the read is still pending when
        // disconnectAfterReading is called.
        peer.waitSignal();
        c.send("abc");
        c.recvUntilClosed();
    });
    auto sock = connect(peer);
    sock->readDataToLength(3, -1, 1);
    sock->disconnectAfterReading();
    sock->readDataToLength(1, -1, 2);  // after the call: ignored
    sock->performBlock([] {});
    // The pending read keeps the socket open.
    EXPECT_FALSE(sock->isDisconnected());
    peer.signal();
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto events = delegate->events();
    ASSERT_GE(events.size(), 3u);
    // The Read is the event just before the final Disconnect, which has no error.
    EXPECT_EQ(events[events.size() - 2].kind, Event::Read);
    EXPECT_EQ(events.back().error, nullptr);
    EXPECT_EQ(delegate->count(Event::Read), 1u);

    // With nothing pending, the same call closes at once.
    auto other = std::make_shared<RecordingDelegate>(delegateQueue);
    ScriptedPeer peer2;
    peer2.run([&](PeerConn& c) { c.recvUntilClosed(); });
    auto sock2 = TidalSocket::create(other, delegateQueue);
    ASSERT_TRUE(sock2->connectToHost(peer2.host(), peer2.port(), 5, nullptr));
    ASSERT_TRUE(other->waitForCount(Event::Connect));
    sock2->disconnectAfterReading();
    ASSERT_TRUE(other->waitForCount(Event::Disconnect));
    EXPECT_EQ(other->eventsOf(Event::Disconnect)[0].error, nullptr);
}

TEST_F(SocketClient, UnixConnectToAMissingPathReportsThePOSIXError) {
    TempDir dir;
    auto sock = TidalSocket::create(delegate, delegateQueue);
    // The call returns true; the failure comes later from connect(), carrying ENOENT.
    ASSERT_TRUE(sock->connectToUrl("file://" + dir.file("nobody-home"), 5, nullptr));
    ASSERT_TRUE(delegate->waitForCount(Event::Disconnect));
    auto err = delegate->eventsOf(Event::Disconnect)[0].error;
    ASSERT_TRUE(err);
    EXPECT_TRUE(net::isPOSIX(*err, ENOENT)) << err->text();
    EXPECT_EQ(err->failureReason, "Error in connect() function");
}

TEST_F(SocketClient, MessagesRunOnTheMainQueueWhenItIsTheDelegateQueue) {
    // The app's clients pass the main queue; its work runs inside the main run loop.
    ScriptedPeer peer;
    peer.run([&](PeerConn& c) {
        c.send("hello");
        c.recvUntilClosed();
    });
    auto main = std::make_shared<RecordingDelegate>(platform::dispatch::mainQueue());
    auto sock = TidalSocket::create(main, platform::dispatch::mainQueue());
    ASSERT_TRUE(sock->connectToHost(peer.host(), peer.port(), 5, nullptr));
    sock->readDataToLength(5, -1, 1);
    // runUntil runs the main run loop until the predicate holds or 5 s pass, so main-queue
    // messages are delivered on this thread.
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return main->count(Event::Read) == 1; }, 5));
    auto events = main->events();
    // Exactly Connect then Read, both delivered on the main queue.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Connect);
    EXPECT_TRUE(events[0].onDelegateQueue);
    EXPECT_TRUE(events[1].onDelegateQueue);
    EXPECT_EQ(textOf(events[1].data), "hello");
    sock->disconnect();
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return main->count(Event::Disconnect) == 1; }, 5));
}
