// Bounded fuzzing against a model of the byte stream, and operations from several
// threads at once. Seeds are fixed so that a failure can be replayed.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "NetTestSupport.h"

using namespace nettest;
using net::TidalSocket;

namespace {

using Clock = std::chrono::steady_clock;

// One read request and what the model says about it.
struct Request {
    enum Kind { Fixed, Term, All } kind = Fixed;
    // Selects the read call that issue() makes: readDataToLength for Fixed, readDataToData for
    // Term, readDataWithTimeout for All.
    std::uint64_t n = 0;  // length, or maxLength (0: none) for the others
    std::string term;
    std::size_t bufferPrefix = 0;  // a caller buffer with this many bytes before the offset
    bool callerBuffer = false;
};

// Each kind is drawn with equal odds, and the number of draws per call varies with the kind, so a
// request sequence is reproducible only from the same seed and the same order of calls.
Request randomRequest(std::mt19937& rng) {
    static const char* terms[] = {"\n", "\r\n", "xyx"};
    Request r;
    r.kind = Request::Kind(rng() % 3);
    switch (r.kind) {
        case Request::Fixed:
            r.n = 1 + rng() % 300;
            break;
        case Request::Term:
            r.term = terms[rng() % 3];
            // One Term request in three gets a maximum of the terminator's length plus 0 to 199,
            // so the terminator alone always fits; the rest have none.
            r.n = (rng() % 3 == 0) ? r.term.size() + rng() % 200 : 0;
            break;
        case Request::All:
            // Half of the All requests are capped at 1 to 500 bytes.
            r.n = (rng() % 2) ? 1 + rng() % 500 : 0;
            break;
    }
    // A quarter of the requests read into a caller buffer whose prefix is 0 to 7 bytes long.
    r.callerBuffer = rng() % 4 == 0;
    r.bufferPrefix = r.callerBuffer ? rng() % 8 : 0;
    return r;
}

// What the request at `cursor` must give: the length, or the closing error code.
struct Outcome {
    std::size_t length = 0;
    long closeCode = 0;
};

// Requires cursor <= stream.size(). Fixed and Term lengths are exact, while All only learns
// whether any byte is left.
Outcome expect(const Request& r, const Bytes& stream, std::size_t cursor) {
    std::size_t left = stream.size() - cursor;
    switch (r.kind) {
        case Request::Fixed:
            // Example: 100-byte stream, cursor 10, n 95: left is 90, which is less than 95, so the
            // result is {0, 7}.
            return r.n <= left ? Outcome{r.n, 0} : Outcome{0, 7};
        case Request::Term: {
            auto from = stream.begin() + long(cursor);
            auto hit = std::search(from, stream.end(), r.term.begin(), r.term.end());
            // With no maximum, the model uses 1 MiB, which is more than the longest stream (8499
            // bytes), so an unlimited read ends only by finding the terminator or by running out.
            std::size_t max = r.n ? r.n : std::size_t(1) << 20;
            if (hit != stream.end()) {
                // The length runs through the end of the terminator. Example: "\r\n" starting 3
                // bytes past the cursor gives 3 + 2 = 5.
                std::size_t len = std::size_t(hit - from) + r.term.size();
                if (len <= max) return {len, 0};
            }
            // There was no terminator within max. If at least max bytes remain, the result is code
            // 6. Otherwise the stream ends first, giving code 7. Example: max 50, left 80, no hit
            // gives 6.
            return left >= max ? Outcome{0, 6} : Outcome{0, 7};
        }
        case Request::All:
            // The length of an All read is checked by the caller against 1..n, not here.
            return left > 0 ? Outcome{0, 0} : Outcome{0, 7};  // any length from 1 on
    }
    return {};
}

class SocketStress : public NetTest {};

}  // namespace

TEST_F(SocketStress, RandomSegmentsAndRequestsMatchTheModel) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int iterations = 0;
    // Runs seeds 1 to 120 but stops at the 20-second deadline, so the number of seeds covered
    // depends on machine speed.
    for (unsigned seed = 1; seed <= 120 && Clock::now() < deadline; ++seed, ++iterations) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // A stream whose bytes often form the terminators.
        static const char alphabet[] = "ab\r\nxy";
        // The stream is 500 to 8499 bytes from a six-letter alphabet, so "\n", "\r\n" and "xyx"
        // turn up often.
        Bytes stream(500 + rng() % 8000);
        for (auto& b : stream) b = std::uint8_t(alphabet[rng() % 6]);
        Bytes outgoing(rng() % 20000);
        for (auto& b : outgoing) b = std::uint8_t(rng());

        // Splits the stream into chunks of 1 to 700 bytes, trimming the last one, so the chunks
        // add up exactly to stream.size().
        std::vector<std::size_t> segments;
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t n = std::min<std::size_t>(1 + rng() % 700, stream.size() - at);
            segments.push_back(n);
            at += n;
        }
        ScriptedPeer peer;
        Bytes received;
        // The peer draws its pauses from its own seeded generator, so delivery timing varies yet
        // replays. Its close after reading the outgoing bytes is what ends the socket's pending
        // read.
        peer.run([&, seed](PeerConn& c) {
            std::mt19937 prng(seed * 7919);
            std::size_t at = 0;
            for (std::size_t n : segments) {
                c.send(Bytes(stream.begin() + long(at), stream.begin() + long(at + n)));
                at += n;
                if (prng() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(prng() % 800));
            }
            received = c.recv(outgoing.size(), 5);
            c.close();
        });

        auto d = std::make_shared<RecordingDelegate>(delegateQueue);
        std::mutex m;
        std::vector<Request> issued;
        std::mt19937 reqRng(seed * 31);
        // Called from this thread and from the delegate's read callback, hence the mutex. The tag
        // is the request's index in issued, which lets the replay pair each read event with its
        // request.
        auto issue = [&](const TidalSocketRef& s) {
            std::lock_guard<std::mutex> lock(m);
            Request r = randomRequest(reqRng);
            long tag = long(issued.size());
            issued.push_back(r);
            std::shared_ptr<Bytes> buffer;
            // The caller buffer starts as bufferPrefix bytes of 0xEE, and the read is expected to
            // land after them.
            if (r.callerBuffer) buffer = std::make_shared<Bytes>(r.bufferPrefix, 0xEE);
            switch (r.kind) {
                case Request::Fixed:
                    if (buffer)
                        s->readDataToLength(r.n, -1, buffer, r.bufferPrefix, tag);
                    else
                        s->readDataToLength(r.n, -1, tag);
                    break;
                case Request::Term:
                    s->readDataToData(Bytes(r.term.begin(), r.term.end()), -1, buffer, r.bufferPrefix, r.n, tag);
                    break;
                case Request::All:
                    s->readDataWithTimeout(-1, buffer, r.bufferPrefix, r.n, tag);
                    break;
            }
        };
        // Every completed read issues one more, so three requests stay queued until the close.
        d->onRead = [&](const TidalSocketRef& s, const net::ReadData&, long) { issue(s); };

        auto sock = TidalSocket::create(d, delegateQueue);
        ASSERT_TRUE(sock->connectToHost(peer.host(), peer.port(), 5, nullptr));
        for (int i = 0; i < 3; ++i) issue(sock);
        // Writes of random sizes, completed in order with their own objects.
        std::vector<std::shared_ptr<const Bytes>> writes;
        for (std::size_t at = 0; at < outgoing.size();) {
            std::size_t n = std::min<std::size_t>(1 + rng() % 3000, outgoing.size() - at);
            auto from = outgoing.begin() + long(at);
            writes.push_back(std::make_shared<const Bytes>(from, from + long(n)));
            // Writes are tagged 1, 2, 3 and so on, in the order they are queued.
            sock->writeData(writes.back(), -1, long(writes.size()));
            at += n;
        }

        ASSERT_TRUE(d->waitForCount(Event::Disconnect, 1, 10));
        peer.join();
        // Drained so that every delegate event is recorded before the lists are read.
        d->drain();

        // Replay the reads against the model.
        auto reads = d->eventsOf(Event::Read);
        std::lock_guard<std::mutex> lock(m);
        std::size_t cursor = 0;
        std::size_t i = 0;
        for (; i < reads.size(); ++i) {
            // Reads complete in the order they were issued.
            ASSERT_EQ(reads[i].tag, long(i));
            const Request& r = issued[i];
            Outcome o = expect(r, stream, cursor);
            // Any read that completed must be one that the model lets succeed.
            ASSERT_EQ(o.closeCode, 0) << "read " << i << " should have failed";
            std::size_t len = reads[i].data.size();
            if (r.kind == Request::All) {
                ASSERT_GE(len, 1u);
                ASSERT_TRUE(r.n == 0 || len <= r.n);
            } else {
                ASSERT_EQ(len, o.length) << "read " << i;
            }
            // Each read must match the stream at the cursor, so the reads together cover the
            // stream in order with no gaps.
            ASSERT_TRUE(std::equal(reads[i].data.begin(), reads[i].data.end(), stream.begin() + long(cursor)))
                << "read " << i << " bytes differ";
            if (r.callerBuffer) {
                EXPECT_EQ(reads[i].view.offset(), r.bufferPrefix);
                EXPECT_EQ(reads[i].view.buffer()->size(), r.bufferPrefix + len);
            }
            cursor += len;
        }
        // Three requests are always outstanding, so at least one was left unfinished: the one the
        // close ended.
        ASSERT_LT(i, issued.size());
        // The first unfinished request decides, through the model, which close code is expected.
        Outcome last = expect(issued[i], stream, cursor);
        auto err = d->eventsOf(Event::Disconnect)[0].error;
        ASSERT_TRUE(err);
        EXPECT_TRUE(net::isTidal(*err, last.closeCode)) << err->text() << " at read " << i;

        // Completions come in order with their own objects; when the peer closed
        // (having read everything), every write had completed.
        auto done = d->eventsOf(Event::Write);
        ASSERT_LE(done.size(), writes.size());
        for (std::size_t w = 0; w < done.size(); ++w) EXPECT_EQ(done[w].written.get(), writes[w].get());
        // With any other code, writes may still be pending at the close, so only the order check
        // above applies to them.
        if (last.closeCode == 7) {
            EXPECT_EQ(done.size(), writes.size());
            EXPECT_TRUE(received == outgoing);
        }
    }
    // Guards against the deadline cutting the run so short that fewer than five seeds are
    // exercised.
    EXPECT_GE(iterations, 5);
}

namespace {

// Echoes every connection on loopback until stopped.
class EchoServer {
public:
    // Binds a nonblocking listener to loopback port 0 and reads back the port the kernel chose.
    // The return values of bind, getsockname and listen are not checked.
    EchoServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 128);
        thread_ = std::thread([this] { loop(); });
    }
    // The loop checks stop_ at least every 20 ms, the poll timeout. conns_ is closed only after
    // the join because only the loop thread touches it.
    ~EchoServer() {
        stop_ = true;
        thread_.join();
        for (int fd : conns_) ::close(fd);
        ::close(listen_);
    }
    std::uint16_t port() const { return port_; }

private:
    void loop() {
        std::uint8_t buf[16384];
        while (!stop_) {
            // Rebuilt on each pass. Entry 0 is the listener and entry i is conns_[i-1], which the
            // later loop relies on.
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (int fd : conns_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int c;
                while ((c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) conns_.push_back(c);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r > 0) {
                    ::send(fds[i].fd, buf, std::size_t(r), MSG_NOSIGNAL | MSG_DONTWAIT);
                } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(fds[i].fd);
                    // Erasing from conns_ is safe here because the loop walks the fds copy, not
                    // conns_.
                    conns_.erase(std::find(conns_.begin(), conns_.end(), fds[i].fd));
                }
            }
        }
    }
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> conns_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST_F(SocketStress, ConcurrentOperationsFromSeveralThreads) {
    auto server = std::make_unique<EchoServer>();
    auto d = std::make_shared<RecordingDelegate>(delegateQueue);
    // Odd tags chain another 8-byte read with the same tag and a 1-second timeout, so reads keep
    // running while other threads act on the socket.
    d->onRead = [](const TidalSocketRef& s, const net::ReadData&, long tag) {
        if (tag % 2) s->readDataToLength(8, 1, tag);
    };
    constexpr int kSlots = 6;
    std::mutex slotMutex;
    // The mutex guards only the slot vector. The sockets themselves are used from all four threads
    // at once.
    std::vector<std::shared_ptr<TidalSocket>> slots(kSlots);
    std::atomic<int> connects{0};

    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        const auto stopAt = Clock::now() + std::chrono::milliseconds(1500);
        // Each worker stops after 3000 operations or 1.5 seconds, whichever comes first.
        for (int n = 0; n < 3000 && Clock::now() < stopAt; ++n) {
            std::shared_ptr<TidalSocket> s;
            std::size_t slot = rng() % kSlots;
            {
                std::lock_guard<std::mutex> lock(slotMutex);
                if (!slots[slot]) slots[slot] = TidalSocket::create(d, delegateQueue);
                s = slots[slot];
            }
            // Values 0 to 6 each pick one operation, and 7 to 9 pick a write, so writes make up
            // three tenths of the operations.
            switch (rng() % 10) {
                case 0:
                    // Only successful connects are counted, which bounds how many disconnect
                    // events may occur.
                    if (s->connectToHost("127.0.0.1", server->port(), 2, nullptr)) ++connects;
                    break;
                case 1:
                    s->disconnect();
                    break;
                case 2:
                    s->setDelegate(rng() % 2 ? nullptr : d);
                    break;
                case 3: {
                    // Declared before the lock, so it is destroyed after the lock is released, and
                    // the socket may be destroyed outside slotMutex.
                    std::shared_ptr<TidalSocket> dropped;
                    std::lock_guard<std::mutex> lock(slotMutex);
                    dropped.swap(slots[slot]);
                    // Drops this thread's reference as well. Another worker that fetched the
                    // socket earlier may still be holding it.
                    s.reset();
                    // dropped goes here, maybe destroying the socket on this thread
                    break;
                }
                case 4:
                    s->disconnectAfterWriting();
                    break;
                case 5:
                    s->readDataToData(TidalSocket::LFData(), 0.5, long(rng() % 4));
                    break;
                case 6:
                    s->progressOfReadReturningTag(nullptr, nullptr, nullptr);
                    break;
                default: {
                    // 1 to 5000 copies of one letter, ending in a newline half the time, so that
                    // LF reads can complete once the data is echoed back.
                    auto data = std::make_shared<Bytes>(1 + rng() % 5000, std::uint8_t('a' + rng() % 26));
                    if (rng() % 2) data->back() = '\n';
                    s->writeData(data, rng() % 2 ? -1.0 : 0.5, long(rng() % 4));
                    if (rng() % 2) s->readDataToLength(1 + rng() % 64, 0.5, long(rng() % 4));
                    break;
                }
            }
            if (rng() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
    for (auto& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        // Drops the test's last references to the sockets before the events are counted.
        slots.clear();
    }
    d->drain();
    // Each close says so at most once, and only for sockets that had started.
    EXPECT_LE(d->count(Event::Disconnect), std::size_t(connects.load()));
    EXPECT_GT(connects.load(), 0);
    // The server is stopped only after every socket has been released.
    server.reset();
}
