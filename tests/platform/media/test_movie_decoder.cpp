// The movie player's decoder: local files and http addresses, pictures with
// times in a bounded queue, and damaged or refused input ending in an error.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/media/MovieDecoder.h"
#include "test_video_support.h"
#include "tests/support/LoopbackSocket.h"

using platform::media::MovieDecoder;
using platform::media::MovieFrame;

namespace {

// A 2 s test pattern (moving) with a 440 Hz tone, index first so that it also
// plays from an address without seeking.
bool makePattern(const std::string& path, int width = 160, int height = 120) {
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=%dx%d:rate=30:duration=2 "
                  "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -preset ultrafast "
                  "-pix_fmt yuv420p -g 15 -c:a aac -shortest -movflags +faststart '%s'",
                  width, height, path.c_str());
    return videotest::run(cmd) == 0;
}

// Serves files of a folder over HTTP/1.1 on loopback, one connection at a time,
// with byte ranges (FFmpeg asks for them when it seeks).
class TinyHttpServer {
public:
    explicit TinyHttpServer(std::string root) : root_(std::move(root)) {
        const auto listener = testsupport::bindLoopback(8);
        fd_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { run(); });
    }
    ~TinyHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            serve(c);
            ::close(c);
        }
    }
    void serve(int c) {
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++requests_;
        auto sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        std::string name = request.substr(sp1 + 2, sp2 - sp1 - 2);
        std::string body = name.find("..") == std::string::npos ? videotest::readAll(root_ + "/" + name) : "";
        if (body.empty()) {
            send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::size_t from = 0, to = body.size() - 1;
        bool ranged = false;
        auto r = request.find("Range: bytes=");
        if (r != std::string::npos) {
            ranged = true;
            from = std::stoul(request.substr(r + 13));
            auto dash = request.find('-', r + 13);
            if (dash != std::string::npos && std::isdigit(static_cast<unsigned char>(request[dash + 1])))
                to = std::min(to, static_cast<std::size_t>(std::stoul(request.substr(dash + 1))));
            if (from > to) {
                send(c, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
        }
        std::string head =
            std::string(ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
            "Content-Type: " + (name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp4") +
            "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(to - from + 1) + "\r\n";
        if (ranged)
            head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                    std::to_string(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        send(c, head);
        send(c, body.substr(from, to - from + 1));
    }
    static void send(int c, const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    std::string root_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

struct Opened {
    bool done = false;
    bool ok = false;
    platform::Error error;
};

std::shared_ptr<Opened> openAndWait(MovieDecoder& d, double seconds = 10) {
    auto result = std::make_shared<Opened>();
    d.open([result](const platform::Error* e) {
        result->done = true;
        result->ok = e == nullptr;
        if (e) result->error = *e;
    });
    platform::dispatch::runUntil([&] { return result->done; }, seconds);
    return result;
}

// Takes every picture until the decoder has finished.
std::vector<MovieFrame> drain(MovieDecoder& d) {
    std::vector<MovieFrame> frames;
    platform::dispatch::runUntil(
        [&] {
            // One at a time (half a frame past the next one's time), so each is seen.
            for (;;) {
                double next = frames.empty() ? 0.5 / 30 : frames.back().time + 1.5 / 30;
                auto f = d.takeFrame(next);
                if (!f) break;
                frames.push_back(std::move(*f));
            }
            return d.isFinished();
        },
        20);
    return frames;
}

class MovieDecoderTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new videotest::TempDir();
        ASSERT_TRUE(makePattern(*dir_ / "pattern.mp4"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string& name) { return *dir_ / name; }
    static videotest::TempDir* dir_;
};
videotest::TempDir* MovieDecoderTest::dir_ = nullptr;

void expectWholeClip(MovieDecoder& d) {
    auto info = d.info();
    EXPECT_NEAR(info.duration, 2.0, 0.1);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_TRUE(info.hasAudio);
    auto frames = drain(d);
    EXPECT_FALSE(d.error()) << d.error()->text();
    ASSERT_GE(frames.size(), 55u);
    EXPECT_LE(frames.size(), 61u);
    EXPECT_NEAR(frames.front().time, 0.0, 0.001);
    for (std::size_t i = 1; i < frames.size(); ++i) ASSERT_GT(frames[i].time, frames[i - 1].time);
    EXPECT_NEAR(frames.back().time, 2.0 - 1.0 / 30, 0.05);
    EXPECT_NEAR(d.endTime(), 2.0, 0.05);
    EXPECT_EQ(frames[10].image.pixelWidth(), 160);
    EXPECT_EQ(frames[10].image.pixelHeight(), 120);
    // The pattern moves: two pictures a second apart differ.
    EXPECT_NE(frames[0].image.pngData(), frames[30].image.pngData());
    // Opaque pictures, whatever the pixel order.
    EXPECT_EQ(frames[5].image.pixel(80, 60) >> 24, 0xffu);
}

TEST_F(MovieDecoderTest, LocalFileGivesEveryPictureInOrderWithItsTime) {
    for (const std::string& url : {path("pattern.mp4"), "file://" + path("pattern.mp4")}) {
        SCOPED_TRACE(url);
        auto d = MovieDecoder::create(url);
        ASSERT_TRUE(d);
        auto r = openAndWait(*d);
        ASSERT_TRUE(r->ok) << r->error.text();
        expectWholeClip(*d);
    }
}

TEST_F(MovieDecoderTest, DecodesAheadOnlyAsFarAsTheQueueHolds) {
    MovieDecoder::Options o;
    o.maxQueuedFrames = 3;
    o.maxPictureSide = 64;
    auto d = MovieDecoder::create(path("pattern.mp4"), o);
    ASSERT_TRUE(openAndWait(*d)->ok);
    platform::dispatch::runUntil([&] { return d->queuedFrameCount() >= 3; }, 5);
    // Nothing taken: it stays at three however long it runs.
    platform::dispatch::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(d->queuedFrameCount(), 3u);
    EXPECT_FALSE(d->isFinished());
    // Large pictures come scaled down, the shape kept.
    auto f = d->takeFrame(0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->image.pixelWidth(), 64);
    EXPECT_EQ(f->image.pixelHeight(), 48);
    // A frame not yet due stays queued.
    EXPECT_FALSE(d->takeFrame(0.01));
    // A late taker gets the latest due picture; the ones before it are dropped.
    platform::dispatch::runUntil([&] { return d->queuedFrameCount() >= 3; }, 5);
    auto late = d->takeFrame(1.0);
    ASSERT_TRUE(late);
    EXPECT_NEAR(late->time, 3.0 / 30, 0.001);
}

TEST_F(MovieDecoderTest, SoundPlaysThroughTheOutputQueueAndStops) {
    auto d = MovieDecoder::create(path("pattern.mp4"));
    ASSERT_TRUE(openAndWait(*d)->ok);
    EXPECT_FALSE(d->isPlayingAudio());
    d->startAudio();
    EXPECT_TRUE(d->isPlayingAudio());
    d->pauseAudio();
    EXPECT_FALSE(d->isPlayingAudio());
    d->startAudio();
    d->stopAudio();
    EXPECT_FALSE(d->isPlayingAudio());
    // Sound off: the picture alone.
    MovieDecoder::Options mute;
    mute.playsAudio = false;
    auto m = MovieDecoder::create(path("pattern.mp4"), mute);
    ASSERT_TRUE(openAndWait(*m)->ok);
    EXPECT_FALSE(m->info().hasAudio);
    EXPECT_GE(drain(*m).size(), 55u);
}

TEST_F(MovieDecoderTest, BadInputEndsInAnErrorNeverACrash) {
    const std::string good = videotest::readAll(path("pattern.mp4"));
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) ^ (i >> 3));
    videotest::writeAll(path("garbage.mp4"), garbage);
    videotest::writeAll(path("empty.mp4"), "");
    // Index first, then half of the data: plays what is there, then ends.
    videotest::writeAll(path("truncated.mp4"), good.substr(0, good.size() / 2));
    // The index intact, the media data overwritten.
    std::string damaged = good;
    auto mdat = damaged.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    for (std::size_t i = mdat + 64; i < damaged.size(); i += 3) damaged[i] = static_cast<char>(i * 31);
    videotest::writeAll(path("damaged.mp4"), damaged);

    struct Case {
        std::string url;
        bool created;  // accepted as an address at all
        bool opens;
    };
    const Case cases[] = {
        {path("garbage.mp4"), true, false},
        {path("empty.mp4"), true, false},
        {path("missing.mp4"), true, false},
        {path(""), true, false},  // a folder
        {"relative/clip.mp4", false, false},
        {"ftp://127.0.0.1/clip.mp4", false, false},
        {"rtsp://127.0.0.1/live", false, false},
        {"concat:" + path("pattern.mp4") + "|" + path("pattern.mp4"), false, false},
        {"", false, false},
        {path("truncated.mp4"), true, true},
        {path("damaged.mp4"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        platform::Error e;
        auto d = MovieDecoder::create(c.url, &e);
        EXPECT_EQ(bool(d), c.created);
        if (!d) {
            EXPECT_EQ(e.domain, platform::media::kVideoErrorDomain);
            continue;
        }
        auto r = openAndWait(*d);
        ASSERT_TRUE(r->done);
        EXPECT_EQ(r->ok, c.opens);
        if (!r->ok) {
            EXPECT_EQ(r->error.domain, platform::media::kVideoErrorDomain);
            EXPECT_TRUE(d->error());
            EXPECT_TRUE(d->isFinished());
            continue;
        }
        // Whatever decodes is given; then the end, or an error, comes.
        auto frames = drain(*d);
        EXPECT_TRUE(d->isFinished());
        EXPECT_LT(frames.size(), 61u);
    }
}

TEST_F(MovieDecoderTest, PlaysFromAnHttpAddress) {
    TinyHttpServer server(dir_->path());
    auto d = MovieDecoder::create(server.url("pattern.mp4"));
    ASSERT_TRUE(d);
    auto r = openAndWait(*d);
    ASSERT_TRUE(r->ok) << r->error.text();
    expectWholeClip(*d);
    EXPECT_GE(server.requests(), 1);

    auto missing = MovieDecoder::create(server.url("nothing.mp4"));
    EXPECT_FALSE(openAndWait(*missing)->ok);
}

TEST_F(MovieDecoderTest, AnAddressNeverReachesALocalFile) {
    TinyHttpServer server(dir_->path());
    // A playlist from the network that names a file of this machine.
    videotest::writeAll(path("list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://" +
                                               path("pattern.mp4") + "\n#EXTINF:2.0,\n" + path("pattern.mp4") +
                                               "\n#EXT-X-ENDLIST\n");
    auto d = MovieDecoder::create(server.url("list.m3u8"));
    ASSERT_TRUE(d);
    auto r = openAndWait(*d);
    if (r->ok) {
        // However the playlist is read, not one picture of the local file comes out.
        EXPECT_TRUE(drain(*d).empty());
    }
    EXPECT_TRUE(d->error());

    // Credentials in an address are not repeated in the error.
    auto secret = MovieDecoder::create("http://user:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/none.mp4");
    auto s = openAndWait(*secret);
    ASSERT_FALSE(s->ok);
    EXPECT_EQ(s->error.text().find("s3cret"), std::string::npos);
}

// openssl s_server serving a folder over TLS with a self-signed certificate.
class TlsFileServer {
public:
    explicit TlsFileServer(const videotest::TempDir& dir) : dir_(dir) {
        ok_ = videotest::run("cd '" + dir.path() +
                             "' && openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                             "subjectAltName=IP:127.0.0.1 -days 1 -keyout key.pem -out cert.pem 2>/dev/null") == 0;
        if (!ok_) return;
        // A free port: bound by the kernel, released, then taken by the server.
        const auto probe = testsupport::bindLoopback();
        ::close(probe.fd);
        port_ = probe.port;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            const std::string port = std::to_string(port_);
            ::execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", port.c_str(), "-cert", "cert.pem",
                     "-key", "key.pem", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once it accepts.
        for (int i = 0; i < 100; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            bool up = ::connect(c, reinterpret_cast<const sockaddr*>(&probe.address), sizeof probe.address) == 0;
            ::close(c);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ok_ = false;
    }
    ~TlsFileServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return ok_; }
    std::string url(const std::string& name) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + name; }
    std::string certificate() const { return dir_ / "cert.pem"; }

private:
    const videotest::TempDir& dir_;
    bool ok_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST_F(MovieDecoderTest, HttpsPeersAreVerified) {
    TlsFileServer server(*dir_);
    ASSERT_TRUE(server.ok());
    // Self-signed: refused.
    auto refused = MovieDecoder::create(server.url("pattern.mp4"));
    EXPECT_FALSE(openAndWait(*refused)->ok);
    // Trusted through its authority: plays.
    MovieDecoder::Options o;
    o.caFile = server.certificate();
    auto trusted = MovieDecoder::create(server.url("pattern.mp4"), o);
    auto r = openAndWait(*trusted);
    ASSERT_TRUE(r->ok) << r->error.text();
    EXPECT_GE(drain(*trusted).size(), 55u);
}

TEST_F(MovieDecoderTest, DestroyingWhileAnAddressHangsReturnsAtOnce) {
    // A server that accepts and never answers.
    const auto silent = testsupport::bindLoopback(4);
    bool called = false;
    {
        auto d = MovieDecoder::create("http://127.0.0.1:" + std::to_string(silent.port) + "/x.mp4");
        d->open([&](const platform::Error*) { called = true; });
        platform::dispatch::runUntil([] { return false; }, 0.1);
        auto start = std::chrono::steady_clock::now();
        d.reset();
        // Far below the connection's own time-out; loose enough for a busy sanitizer run.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    }
    platform::dispatch::runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(called);
    ::close(silent.fd);
}

}  // namespace
