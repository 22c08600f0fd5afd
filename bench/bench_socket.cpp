// TidalSocket against a plain Asio client, side by side, on one loopback server:
// - throughput: the server streams messages of a 12-byte header (body length in
//   the first four bytes, big-endian) and a body of 1 KiB or 64 KiB; the client
//   reads header then body, as the app's clients do, one read at a time;
// - latency: a 44-byte ping-pong, round trips measured one by one.
// The TidalSocket delegate runs on its own serial queue. The summary at the end
// gives the ratios (goals: throughput >= 0.7x Asio, p99 round trip <= 2x Asio).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "net/TidalSocket.h"
#include "tests/support/LoopbackSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measures a callback-driven socket client and an Asio client against the same in-process loopback
// server. One detached Server, created on first use by server(), answers each connection according
// to the first byte, which modeRequest builds. Each client's start() connects and sends that
// request. Then readMessages or roundTrip blocks the benchmark thread on a condition variable
// until the client's completion callbacks call finish(). Throughput and RoundTrip drive either
// client through the same templates and store their figures with keep(), and main prints the
// ratios from gResults after every benchmark has run.
constexpr std::size_t kHeader = 12;
// Size of each ping and of its echo; both clients read back exactly this many bytes per round
// trip.
constexpr std::size_t kPing = 44;

// ---------------------------------------------------------------------------
// The server: one thread per connection, plain blocking sockets. The client's
// first byte chooses: 'T' + 4-byte body size streams messages until the client
// goes; 'P' echoes 44-byte pings.

class Server {
public:
    // The accept thread is detached and captures this, so the Server has to outlive all
    // benchmarks; server() ensures that by never deleting it.
    Server() {
        const auto listener = testsupport::bindLoopback(64, SOCK_CLOEXEC);
        fd_ = listener.fd;
        port_ = listener.port;
        std::thread([this] { acceptLoop(); }).detach();
    }
    std::uint16_t port() const { return port_; }

private:
    // Loops until exactly n bytes have arrived. It returns false on an error or when the peer
    // closes (recv returns 0), so a partial message counts as failure.
    static bool recvAll(int fd, void* p, std::size_t n) {
        auto* b = static_cast<std::uint8_t*>(p);
        while (n) {
            ssize_t r = ::recv(fd, b, n, 0);
            if (r <= 0) return false;
            b += r;
            n -= std::size_t(r);
        }
        return true;
    }
    // MSG_NOSIGNAL turns a send to a closed client into an error return instead of SIGPIPE, which
    // is how the streaming loop learns that the client has gone.
    static bool sendAll(int fd, const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        while (n) {
            ssize_t r = ::send(fd, b, n, MSG_NOSIGNAL);
            if (r <= 0) return false;
            b += r;
            n -= std::size_t(r);
        }
        return true;
    }
    // Runs until accept4 fails. Each accepted connection gets its own detached thread, so one
    // client's stream or pings never hold up another's accept.
    void acceptLoop() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::thread([c] { serve(c); }).detach();
        }
    }
    // Turns off Nagle so each 44-byte echo goes out at once, then branches on the first byte;
    // other bytes simply close the connection.
    static void serve(int c) {
        int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char mode;
        if (recvAll(c, &mode, 1) && mode == 'T') {
            std::uint32_t body;
            if (recvAll(c, &body, 4)) {
                body = ntohl(body);
                // A batch of messages sent again and again.
                std::size_t per = kHeader + body;
                // Packs as many whole messages as fit in 1 MiB, at least one. For a 1024-byte
                // body, per = 1036 and count = 1012, giving a 1,048,432-byte batch; for 65536, per
                // = 65548 and count = 15.
                std::size_t count = std::max<std::size_t>(1, (1 << 20) / per);
                // Everything is filler 0x5A except the first four bytes of each header, which
                // carry the big-endian body length.
                std::vector<std::uint8_t> batch(per * count, 0x5A);
                for (std::size_t i = 0; i < count; ++i) {
                    std::uint32_t be = htonl(body);
                    std::memcpy(batch.data() + i * per, &be, 4);
                }
                // Resends the same batch until send fails, that is until the client closes, so the
                // stream has no end of its own.
                while (sendAll(c, batch.data(), batch.size())) {
                }
            }
        } else if (mode == 'P') {
            std::uint8_t ping[kPing];
            // Echoes each 44-byte ping back unchanged until either the receive or the send fails.
            while (recvAll(c, ping, kPing) && sendAll(c, ping, kPing)) {
            }
        }
        ::close(c);
    }
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Heap-allocated and never freed, so the listener and its detached threads are not torn down
// during static destruction.
Server& server() {
    static Server* s = new Server;
    return *s;
}

// Reads the first four header bytes as a big-endian length; a null header yields 0.
std::uint32_t bodyLength(const std::uint8_t* header) {
    if (!header) return 0;
    std::uint32_t be;
    std::memcpy(&be, header, 4);
    return ntohl(be);
}

// A 'T' request is five bytes: the mode, then the big-endian body size. Any other mode, such as
// 'P', is the single byte.
std::shared_ptr<const platform::Bytes> modeRequest(char mode, std::uint32_t body) {
    platform::Bytes b{std::uint8_t(mode)};
    if (mode == 'T') {
        std::uint32_t be = htonl(body);
        auto* p = reinterpret_cast<std::uint8_t*>(&be);
        b.insert(b.end(), p, p + 4);
    }
    return std::make_shared<const platform::Bytes>(std::move(b));
}

// Results kept for the summary.
std::mutex gResultsMutex;
std::map<std::string, double> gResults;
// Writing the same key again overwrites the earlier value. main reads gResults only after all
// benchmarks have finished.
void keep(const std::string& key, double value) {
    std::lock_guard<std::mutex> lock(gResultsMutex);
    gResults[key] = value;
}

using bench::percentile;

// ---------------------------------------------------------------------------
// TidalSocket client

class TidalClient : public net::TidalSocketDelegate, public std::enable_shared_from_this<TidalClient> {
public:
    // Tags route each completed read in socketDidReadData. A header read leads to a body read, a
    // body read counts one message, and a pong read ends a round trip.
    enum Tag : long { kHeaderTag = 1, kBodyTag = 2, kPongTag = 3 };

    // shared_from_this requires that a shared_ptr already owns the client, which makeClient
    // provides. The mode request is written right after connectToHost is called, without waiting
    // for any connect callback.
    void start(char mode, std::uint32_t body) {
        queue_ = platform::dispatch::SerialQueue("bench.delegate");
        socket_ = net::TidalSocket::create(shared_from_this(), queue_);
        socket_->connectToHost("127.0.0.1", server().port(), 5, nullptr);
        socket_->writeData(modeRequest(mode, body), -1, 0);
    }
    void stop() {
        socket_->setDelegate(nullptr);
        socket_->disconnect();
        socket_.reset();
    }

    // Reads n messages, header then body each.
    void readMessages(std::size_t n) {
        {
            std::lock_guard<std::mutex> lock(m_);
            // left_ is also decremented on the delegate queue, hence the lock.
            left_ = n;
            done_ = false;
        }
        // Only the first header read is issued here. Each body completion issues the next header
        // read, so the n messages are read as a chain on the delegate queue.
        socket_->readDataToLength(kHeader, -1, kHeaderTag);
        wait();
    }

    // The measured time includes issuing the write and the read, plus waking this thread through
    // the condition variable.
    double roundTrip() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = false;
        }
        auto t0 = Clock::now();
        socket_->writeData(ping_, -1, 0);
        socket_->readDataToLength(kPing, -1, kPongTag);
        wait();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }

    // Runs on the delegate queue. The body read length comes from the header just read, and bytes_
    // adds header plus body per message, for example 1036 for a 1 KiB body. Pong reads, other
    // tags, and the body read that brings left_ to 0 all fall through to finish().
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override {
        if (tag == kHeaderTag) {
            sock->readDataToLength(bodyLength(data.data()), -1, kBodyTag);
            return;
        }
        if (tag == kBodyTag) {
            bytes_ += kHeader + data.size();
            bool more;
            {
                std::lock_guard<std::mutex> lock(m_);
                // Pre-decrement: with n = 1, the first body makes left_ 0 and ends the batch.
                more = --left_ > 0;
            }
            if (more) {
                sock->readDataToLength(kHeader, -1, kHeaderTag);
                return;
            }
        }
        finish();
    }

    // Grows only in delegate callbacks. Throughput resets and reads it only after readMessages has
    // returned, when no read is outstanding.
    std::uint64_t bytes_ = 0;

private:
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        // Notifies after releasing the lock, so the woken thread can take the mutex at once.
        cv_.notify_one();
    }
    // The predicate covers spurious wakeups and also covers finish() running before wait() takes
    // the lock.
    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done_; });
    }

    platform::dispatch::QueueRef queue_;
    std::shared_ptr<net::TidalSocket> socket_;
    // One shared 44-byte buffer of 0x42, reused for every ping.
    std::shared_ptr<const platform::Bytes> ping_ = std::make_shared<const platform::Bytes>(kPing, 0x42);
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t left_ = 0;
    bool done_ = false;
};

// ---------------------------------------------------------------------------
// Plain Asio client: async_read / async_write on its own io_context thread.

class AsioClient {
public:
    // The connect and the request write run synchronously on the caller's thread. Only then does
    // the io_context thread start, so every later operation runs on it.
    void start(char mode, std::uint32_t body) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), server().port()});
        socket_.set_option(asio::ip::tcp::no_delay(true));
        auto req = modeRequest(mode, body);
        asio::write(socket_, asio::buffer(*req));
        worker_ = std::thread([this] { io_.run(); });
    }
    // The close is posted so that it runs on the io thread. Dropping the work guard lets run()
    // return once no work is left, and join waits for that.
    void stop() {
        asio::post(io_, [this] {
            asio::error_code ec;
            socket_.close(ec);
        });
        guard_.reset();
        worker_.join();
    }

    // The header/body chain is started through post so that every socket operation stays on the io
    // thread.
    void readMessages(std::size_t n) {
        left_ = n;
        done_ = false;
        asio::post(io_, [this] { readHeader(); });
        wait();
    }

    double roundTrip() {
        done_ = false;
        auto t0 = Clock::now();
        asio::post(io_, [this] {
            // The read starts only after the whole ping has been written. A write error ends the
            // round trip early, so the caller is not left waiting.
            asio::async_write(socket_, asio::buffer(ping_), [this](asio::error_code ec, std::size_t) {
                if (ec) return finish();
                // The pong read calls finish() whether or not it failed.
                asio::async_read(socket_, asio::buffer(pong_), [this](asio::error_code, std::size_t) { finish(); });
            });
        });
        wait();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }

    std::uint64_t bytes_ = 0;

private:
    // Reads exactly 12 bytes, resizes body_ to the length in the header, then reads exactly that
    // many. Each body completion calls readHeader again until left_ reaches 0. Any error ends the
    // batch through finish(), so wait() returns.
    void readHeader() {
        asio::async_read(socket_, asio::buffer(header_), [this](asio::error_code ec, std::size_t) {
            if (ec) return finish();
            body_.resize(bodyLength(header_));
            asio::async_read(socket_, asio::buffer(body_), [this](asio::error_code ec2, std::size_t n) {
                if (ec2) return finish();
                bytes_ += kHeader + n;
                if (--left_ > 0)
                    readHeader();
                else
                    finish();
            });
        });
    }
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done_; });
    }

    asio::io_context io_;
    // Keeps io_.run() from returning while nothing is pending between batches; stop() resets it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_{io_.get_executor()};
    // Declared after io_, which it needs; members are initialised in declaration order.
    asio::ip::tcp::socket socket_{io_};
    std::thread worker_;
    // Reused for every message; each header is consumed before the next read overwrites it.
    std::uint8_t header_[kHeader];
    std::vector<std::uint8_t> body_;
    std::vector<std::uint8_t> ping_ = std::vector<std::uint8_t>(kPing, 0x42);
    std::uint8_t pong_[kPing];
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t left_ = 0;
    bool done_ = false;
};

// ---------------------------------------------------------------------------
// Benchmarks

template <class Client>
std::shared_ptr<Client> makeClient() {
    // Shared ownership is needed by TidalClient's shared_from_this; AsioClient uses the same
    // factory so that both templates are identical.
    return std::make_shared<Client>();
}

template <class Client>
void Throughput(benchmark::State& state, const char* name) {
    auto body = std::uint32_t(state.range(0));
    auto client = makeClient<Client>();
    client->start('T', body);
    // Reads about 4 MiB of messages per iteration, at least 8. That is 4194304 / 1036 = 4048
    // messages for 1 KiB bodies and 4194304 / 65548 = 63 for 64 KiB bodies.
    std::size_t perIteration = std::max<std::size_t>(8, (4 << 20) / (kHeader + body));
    client->readMessages(perIteration);  // warm up
    // Warm-up bytes are discarded, so bytes_ counts only the timed iterations.
    client->bytes_ = 0;
    auto t0 = Clock::now();
    for (auto _ : state) client->readMessages(perIteration);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetBytesProcessed(std::int64_t(client->bytes_));
    // Stores bytes per second over the wall time of the whole loop, under keys such as
    // "tidal/1024".
    keep(std::string(name) + "/" + std::to_string(body), double(client->bytes_) / seconds);
    client->stop();
}

template <class Client>
void RoundTrip(benchmark::State& state, const char* name) {
    auto client = makeClient<Client>();
    client->start('P', 0);
    // These 200 warm-up round trips are not sampled.
    for (int i = 0; i < 200; ++i) client->roundTrip();  // warm up
    std::vector<double> samples;
    samples.reserve(std::size_t(state.max_iterations));
    for (auto _ : state) samples.push_back(client->roundTrip());
    // Both percentiles go to the benchmark counters and also to gResults for the closing summary.
    state.counters["p50_us"] = percentile(samples, 0.50);
    state.counters["p99_us"] = percentile(samples, 0.99);
    keep(std::string(name) + "/p50", percentile(samples, 0.50));
    keep(std::string(name) + "/p99", percentile(samples, 0.99));
    client->stop();
}

void BM_Throughput_TidalSocket(benchmark::State& s) { Throughput<TidalClient>(s, "tidal"); }
void BM_Throughput_Asio(benchmark::State& s) { Throughput<AsioClient>(s, "asio"); }
void BM_RoundTrip44_TidalSocket(benchmark::State& s) { RoundTrip<TidalClient>(s, "tidal"); }
void BM_RoundTrip44_Asio(benchmark::State& s) { RoundTrip<AsioClient>(s, "asio"); }

// The Args are body sizes, read back as state.range(0).
BENCHMARK(BM_Throughput_TidalSocket)->Arg(1024)->Arg(65536)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Throughput_Asio)->Arg(1024)->Arg(65536)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RoundTrip44_TidalSocket)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_RoundTrip44_Asio)->Iterations(20000)->UseRealTime();

}  // namespace

// The summary runs after all benchmarks. A line is printed only when both sides stored a value, so
// filtered-out benchmarks drop their lines.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto get = [](const std::string& k) {
        auto it = gResults.find(k);
        // A missing key reads as 0, which suppresses the line that needs it.
        return it == gResults.end() ? 0.0 : it->second;
    };
    std::printf("\nTidalSocket vs Asio (one run, loopback)\n");
    for (int body : {1024, 65536}) {
        double t = get("tidal/" + std::to_string(body)), a = get("asio/" + std::to_string(body));
        if (t > 0 && a > 0)
            std::printf("  throughput, 12 B header + %5d B body: %8.1f MB/s vs %8.1f MB/s = %.2fx (goal >= 0.7x)\n",
                        body, t / 1e6, a / 1e6, t / a);
    }
    double tp = get("tidal/p99"), ap = get("asio/p99");
    if (tp > 0 && ap > 0)
        std::printf("  44 B round trip p50 %.1f us vs %.1f us; p99 %.1f us vs %.1f us = %.2fx (goal <= 2x)\n",
                    get("tidal/p50"), get("asio/p50"), tp, ap, tp / ap);
    return 0;
}
