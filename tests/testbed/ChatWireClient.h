/*
 * Speaks the chat server's binary protocol over one loopback TCP connection. Bytes builds
 * little-endian request bodies, send frames them behind a 12-byte header, and read splits replies
 * back into Packets. readRecord and readRecords parse message records out of a body at a given
 * offset. The helpers login, join and joinPublic each send one request and expect the matching
 * reply as the very next packet.
 */
#pragma once
// A plain blocking-socket client of the chat server for the tests: it packs the
// requests and reads the replies, pushes and records field by field, on its own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chattest {

// Every frame starts with this magic. read() stops after the header when a frame carries a
// different one.
inline constexpr std::uint32_t kMagic = 0x87654321u;
// Requests.
inline constexpr std::uint32_t kLogin = 0x1000E000u, kHeartbeat = 0x10000004u, kJoin = 0x1000E001u,
                               kJoinPublic = 0x1000000Au, kOlder = 0x1000E002u, kSend = 0x1000E005u,
                               kPrivateList = 0x1000E017u, kRecordsByTime = 0x10000016u, kPicture = 0x10000003u;
// Replies and pushes.
inline constexpr std::uint32_t kLoginReply = 0x2000E000u, kHeartbeatReply = 0x20000004u, kJoinReply = 0x2000E001u,
                               kJoinPublicReply = 0x2000000Au, kOlderReply = 0x2000E002u, kSendReply = 0x2000E005u,
                               kPrivateListReply = 0x2000E017u, kRecordsReply = 0x20000016u, kPush = 0x2000E006u,
                               kNickNamePush = 0x20000011u;

// Values are written little-endian and cut to their low 32 bits, so i32(-1) appends ff ff ff ff.
// str32 puts the length in front of the text.
struct Bytes {
    std::string b;
    Bytes& i32(std::int64_t v) {
        const auto u = std::uint32_t(v);
        const char le[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
        b.append(le, 4);
        return *this;
    }
    Bytes& u8(int v) {
        b.push_back(char(v));
        return *this;
    }
    Bytes& str32(std::string_view s) {
        i32(std::int64_t(s.size()));
        b.append(s);
        return *this;
    }
    Bytes& raw(std::string_view s) {
        b.append(s);
        return *this;
    }
};

// Throws instead of reading garbage when fewer than 4 bytes remain at off. For example, the bytes
// 04 00 00 00 give 4.
inline std::int32_t at32(const std::string& s, std::size_t off) {
    if (off + 4 > s.size()) throw std::out_of_range("read past the body");
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(s[off + i])) << (8 * i);
    return std::int32_t(u);
}

// A reply body opens with the result at 0, the alert's length at 4 and the alert text at 8.
// fields() is the offset just past the alert, so an alert 3 bytes long puts the reply's own fields
// at 11.
struct Packet {
    std::uint32_t magic = 0, command = 0, length = 0;
    std::string body;
    // ChatReplyResult
    int result() const { return at32(body, 0); }
    std::string alert() const { return body.substr(8, std::size_t(at32(body, 4))); }
    std::size_t fields() const { return 8 + std::size_t(at32(body, 4)); }
};

struct Record {
    std::string time;
    std::int32_t userId = 0, messageId = 0, userData = 0;
    int type = 0;
    std::string content;
};

// A ChatMessageRecord at off; without its length when the length is the caller's.
inline Record readRecord(const std::string& s, std::size_t off) {
    // The layout is a 19-byte time, userId at 19, messageId at 23, a type byte at 27, the
    // content's length at 28, the content from 32, and userData after it. With 5 bytes of content,
    // the record spans 41 bytes.
    Record r;
    r.time = s.substr(off, 19);
    r.userId = at32(s, off + 19);
    r.messageId = at32(s, off + 23);
    r.type = std::uint8_t(s.at(off + 27));
    const auto n = std::size_t(at32(s, off + 28));
    if (off + 32 + n > s.size()) throw std::out_of_range("content past the body");
    r.content = s.substr(off + 32, n);
    r.userData = at32(s, off + 32 + n);
    return r;
}

// count at off, then records each led by its length.
inline std::vector<Record> readRecords(const std::string& s, std::size_t off) {
    std::vector<Record> out;
    // Each record's lead value moves p along, and the record itself is read 4 bytes further on.
    // The lead therefore counts its own 4 bytes: a 41-byte record is led by 45. A count of zero or
    // less yields no records.
    const int count = at32(s, off);
    std::size_t p = off + 4;
    for (int i = 0; i < count; ++i) {
        out.push_back(readRecord(s, p + 4));
        p += std::size_t(at32(s, p));
    }
    return out;
}

inline std::vector<std::int32_t> idsOf(const std::vector<Record>& rs) {
    std::vector<std::int32_t> ids;
    for (const auto& r : rs) ids.push_back(r.messageId);
    return ids;
}

class Client {
public:
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // A server that stays silent fails the test instead of hanging it.
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // With Nagle's algorithm off, each small request leaves at once instead of waiting for an
        // earlier segment's acknowledgement.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    void sendRaw(std::string_view bytes) {
        // MSG_NOSIGNAL turns a closed peer into a short send, so the process gets no SIGPIPE. A
        // failing ASSERT returns from sendRaw only, and the caller goes on.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void send(std::uint32_t command, const Bytes& body = {}) {
        Bytes p;
        // The header is the magic, the command and the body's length, 4 bytes each.
        p.i32(kMagic).i32(command).i32(std::int64_t(body.b.size())).raw(body.b);
        sendRaw(p.b);
    }
    // The next packet as it came, bounded only by what a test will read.
    std::optional<Packet> read(std::uint32_t maxBody = 0x200000) {
        // Gives nullopt when the header or the body cannot be read in full, whether through
        // hang-up, error or the 5-second time-out. A wrong magic or an oversized length returns
        // the header alone and leaves the body unread in the socket.
        unsigned char h[12];
        if (!readAll(h, 12)) return std::nullopt;
        Packet p;
        p.magic = std::uint32_t(at32(std::string(reinterpret_cast<char*>(h), 12), 0));
        p.command = std::uint32_t(at32(std::string(reinterpret_cast<char*>(h), 12), 4));
        p.length = std::uint32_t(at32(std::string(reinterpret_cast<char*>(h), 12), 8));
        if (p.magic != kMagic || p.length > maxBody) return p;
        p.body.resize(p.length);
        if (p.length && !readAll(p.body.data(), p.length)) return std::nullopt;
        return p;
    }
    // The peer hung up (not a time-out).
    bool closedByPeer() {
        // Bytes still queued are read and dropped until recv reports end of stream or an error. A
        // reset counts as a hang-up; a time-out does not.
        char c;
        for (;;) {
            const ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }

    // Gives -1 when no packet arrives. A wrong reply command fails the test through EXPECT, but
    // its result is still returned.
    int login(std::string_view token, std::int32_t userId) {
        send(kLogin, Bytes().str32(token).i32(userId));
        auto p = read();
        EXPECT_TRUE(p && p->command == kLoginReply);
        return p ? p->result() : -1;
    }
    // The third field is always sent as 0. Without a reply, the caller gets an empty Packet whose
    // command is 0.
    Packet join(std::int32_t crType, std::int32_t roomId, std::int32_t lastId = 0, std::int32_t userData = -1) {
        send(kJoin, Bytes().i32(crType).i32(roomId).i32(0).i32(lastId).i32(userData));
        auto p = read();
        EXPECT_TRUE(p && p->command == kJoinReply);
        return p.value_or(Packet{});
    }
    Packet joinPublic(std::int32_t roomId, std::int32_t userId) {
        send(kJoinPublic, Bytes().i32(roomId).i32(0).i32(userId).i32(-1));
        auto p = read();
        EXPECT_TRUE(p && p->command == kJoinPublicReply);
        return p.value_or(Packet{});
    }
    // The reply is left unread for the test to read itself.
    void sendText(std::int32_t seq, std::string_view text) { send(kSend, Bytes().i32(seq).u8(0).str32(text).i32(-1)); }

private:
    // recv may deliver fewer bytes than asked, so the loop runs until n bytes have come. A return
    // of 0 or less means the peer closed, an error occurred or the time-out expired.
    bool readAll(void* out, std::size_t n) {
        auto* p = static_cast<char*>(out);
        while (n) {
            const ssize_t r = ::recv(fd_, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace chattest
