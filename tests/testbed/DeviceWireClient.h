#pragma once
// A plain blocking-socket client of the camera servers for the tests: it packs
// requests and reads replies and frames on its own, and hands dumps of what it
// received to ffprobe, ffmpeg and sox.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/Tools.h"

namespace devicetest {

inline constexpr std::uint32_t kMagic = 0x87654321u;
inline constexpr std::uint32_t kLiveReply = 0x30000001u, kCloudReply = 0x30000006u, kTalkReply = 0x30000100u,
                               kCloudRequest = 0x30000008u;

inline std::uint32_t le32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s.at(at + std::size_t(i)))) << (8 * i);
    return v;
}

struct Bytes {
    std::string b;
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
        return *this;
    }
    Bytes& u8(int v) {
        b.push_back(char(v));
        return *this;
    }
    Bytes& raw(std::string_view s) {
        b.append(s);
        return *this;
    }
};

class Wire {
public:
    explicit Wire(int port, double timeout = 5) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        setTimeout(timeout);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Wire() { ::close(fd_); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool connected() const { return connected_; }
    // A server that stays silent fails the read instead of hanging the test.
    void setTimeout(double seconds) {
        timeval tv{time_t(seconds), suseconds_t(std::fmod(seconds, 1.0) * 1e6)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    bool send(std::string_view bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Exactly n bytes; false on a hang-up or a time-out (timedOut() tells which).
    bool read(std::size_t n, std::string& out) {
        out.resize(n);
        std::size_t got = 0;
        timedOut_ = false;
        while (got < n) {
            const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                timedOut_ = r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                out.resize(got);
                return false;
            }
            got += std::size_t(r);
        }
        return true;
    }
    bool timedOut() const { return timedOut_; }
    // Reads until the peer hangs up; false when it does not within the time-out.
    bool closedByPeer(std::string* rest = nullptr) {
        char buf[65536];
        for (;;) {
            const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
            if (r == 0) return true;
            if (r < 0) return errno == ECONNRESET;
            if (rest && rest->size() < (std::size_t(4) << 20)) rest->append(buf, std::size_t(r));
        }
    }
    void close() { ::shutdown(fd_, SHUT_RDWR); }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool timedOut_ = false;
};

// DeviceStreamReply, field by field.
struct Reply {
    std::uint32_t magic = 0, length = 0, command = 0;
    std::int32_t result = 0;
    std::int16_t width = 0;
    std::uint16_t height = 0;
    int audio = 0, fps = 0;
};

inline std::optional<Reply> readReply(Wire& w) {
    std::string b;
    if (!w.read(25, b)) return std::nullopt;
    Reply r;
    r.magic = le32(b, 0);
    r.length = le32(b, 4);
    r.command = le32(b, 8);
    r.result = std::int32_t(le32(b, 12));
    r.width = std::int16_t(std::uint8_t(b[16]) | std::uint8_t(b[17]) << 8);
    r.height = std::uint16_t(std::uint8_t(b[18]) | std::uint8_t(b[19]) << 8);
    r.audio = std::uint8_t(b[20]);
    r.fps = std::uint8_t(b[21]);
    return r;
}

struct Frame {
    int type = 0;
    std::int32_t length = 0;
    std::string extra;    // bytes 5 to 22 of a cloud frame header
    std::string payload;  // read for lengths of 0 to 600,000 of types 8, 9 and 10
    bool video() const { return (type == 9 || type == 10) && length >= 5 && length <= 512000; }
    bool audio() const { return type == 8 && length == 320; }
};

inline std::optional<Frame> readFrame(Wire& w, bool cloud) {
    std::string h;
    if (!w.read(cloud ? 23 : 5, h)) return std::nullopt;
    Frame f;
    f.type = std::uint8_t(h[0]);
    f.length = std::int32_t(le32(h, 1));
    if (cloud) f.extra = h.substr(5);
    if ((f.type == 8 || f.type == 9 || f.type == 10) && f.length >= 0 && f.length <= 600000 &&
        !w.read(std::size_t(f.length), f.payload))
        return std::nullopt;
    return f;
}

// The next frame after `videos` regular video frames that is not regular sound.
inline std::optional<Frame> frameAfterVideo(Wire& w, int videos, bool cloud = false) {
    int seen = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        auto f = readFrame(w, cloud);
        if (!f) return std::nullopt;
        if (f->audio()) continue;
        if (seen == videos) return f;
        if (!f->video()) return f;
        ++seen;
    }
    return std::nullopt;
}

inline std::string liveLine(long id, long port, std::string_view code, std::string_view acode) {
    return "GET /PlayE/" + std::to_string(id) + "/" + std::to_string(port) + "/0/1/" + std::string(code) + "/" +
           std::string(acode) + "?t HTTP/1.1\r\n\r\n";
}

inline std::string talkLine(long id, std::string_view code, std::string_view acode) {
    return "GET /ChatA/" + std::to_string(id) + "/" + std::string(code) + "/" + std::string(acode) +
           "?t HTTP/1.1\r\n\r\n";
}

// CloudPlaybackRequest, its length written last.
inline std::string cloudRequest(std::int32_t id, int port, std::string_view code, std::string_view begin,
                                std::string_view end, std::string_view acode) {
    Bytes b;
    b.u32(kMagic).u32(0).u32(kCloudRequest).u32(std::uint32_t(id)).u8(port).raw(code).u8(25).raw(begin).raw(end);
    b.u32(std::uint32_t(acode.size())).raw(acode);
    const std::uint32_t n = std::uint32_t(b.b.size());
    for (int i = 0; i < 4; ++i) b.b[4 + std::size_t(i)] = char((n >> (8 * i)) & 0xff);
    return b.b;
}

// One HTTP GET over its own connection; the body of the reply ("" when none).
inline std::string httpGet(int port, std::string_view target, int* status = nullptr) {
    Wire w(port);
    w.send("GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string all;
    w.closedByPeer(&all);
    if (status) *status = all.size() > 12 ? std::atoi(all.substr(9, 3).c_str()) : 0;
    const auto end = all.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : all.substr(end + 4);
}

// What a command prints on stdout, and its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
    return testsupport::commandOutput(command, status);
}

}  // namespace devicetest
