/*
 * Builds the little-endian packets that broadcast clients send (push, view, replay and range
 * logins, bare control commands, and pusher MediaFrames) and parses what comes back over a
 * devicetest Wire: 16-byte login replies, 23-byte replay headers, and frames with a 5-byte header.
 * Each builder starts with header(), which writes magic, a zero length slot and the command. It
 * then chains Packet setters, and done() patches the length slot with the final size, so done()
 * has to be the last call. The readers return nullopt as soon as a Wire read fails, so a hang-up
 * or time-out partway through never yields a partial record.
 */
#pragma once
// A plain blocking-socket client of the broadcast servers for the tests: it packs
// the logins and commands itself and reads replies and MediaFrames field by field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/testbed/DeviceWireClient.h"

namespace livetest {

using devicetest::le32;
using devicetest::Wire;

// Same value as devicetest::kMagic; every packet made by header() begins with it.
inline constexpr std::uint32_t kMagic = 0x87654321u;
inline constexpr std::uint32_t kPushLogin = 0x13000001u, kPushReply = 0x31000001u;
inline constexpr std::uint32_t kViewLogin = 0x43000001u, kViewReply = 0x34000001u;
inline constexpr std::uint32_t kReplayLogin = 0x86000001u, kReplayLoginReply = 0x68000001u;
inline constexpr std::uint32_t kReplayLoginSeek = 0x8600000Au, kReplayLoginSeekReply = 0x6800000Au;
inline constexpr std::uint32_t kRangeLogin = 0x8B000001u, kRangeLoginReply = 0xB8000001u;
inline constexpr std::uint32_t kPause = 0x86000002u, kResume = 0x86000003u, kSeek = 0x86000004u,
                               kHeartbeat = 0x86000005u;
inline constexpr std::uint64_t kFirstPts = 5'000'000'000ull;

// Two le32 reads joined with the low word first; le32 uses string_view::at, so fewer than 8 bytes
// left at `at` throws std::out_of_range.
inline std::uint64_t le64(std::string_view s, std::size_t at) {
    return std::uint64_t(le32(s, at)) | std::uint64_t(le32(s, at + 4)) << 32;
}

// Appends fixed-width fields low byte first; each setter returns *this so that a whole packet is
// one chained expression.
struct Packet {
    std::string b;
    Packet& u8(int v) {
        b.push_back(char(v));
        return *this;
    }
    Packet& u16(std::uint16_t v) {
        b.push_back(char(v & 0xff));
        b.push_back(char(v >> 8));
        return *this;
    }
    Packet& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
        return *this;
    }
    Packet& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
        return *this;
    }
    Packet& raw(std::string_view s) {
        b.append(s);
        return *this;
    }
    // A length-prefixed string: a 4-byte byte count, then the bytes with no terminator, so a UTF-8
    // token is counted in bytes, not characters.
    Packet& text(std::string_view s) { return u32(std::uint32_t(s.size())).raw(s); }
    // The header's length field set to the packet's size.
    std::string done() {
        // Writes into offsets 4 to 7, so the packet must already hold header()'s 12 bytes.
        // Example: viewLogin with a 6-byte token gives 12 + 4 + 4 + 6 = 26 bytes.
        const auto n = std::uint32_t(b.size());
        for (int i = 0; i < 4; ++i) b[4 + std::size_t(i)] = char((n >> (8 * i)) & 0xff);
        return b;
    }
};

// The zero at offset 4 is a placeholder that done() overwrites with the total size.
inline Packet header(std::uint32_t command) { return Packet().u32(kMagic).u32(0).u32(command); }

// After the header come liveId, the bytes 1 and 25, width and height as 16-bit values, a byte 1,
// then the token. The default 1280 is written as the bytes 00 05.
inline std::string pushLogin(std::uint32_t liveId, std::string_view token, int width = 1280, int height = 720) {
    return header(kPushLogin)
        .u32(liveId)
        .u8(1)
        .u8(25)
        .u16(std::uint16_t(width))
        .u16(std::uint16_t(height))
        .u8(1)
        .text(token)
        .done();
}
inline std::string viewLogin(std::uint32_t liveId, std::string_view token) {
    return header(kViewLogin).u32(liveId).text(token).done();
}
inline std::string replayLogin(std::uint32_t id, int lastType, std::uint64_t lastPts, std::string_view token) {
    return header(kReplayLogin).u32(id).u8(lastType).u64(lastPts).text(token).done();
}
inline std::string replayLoginSeek(std::uint32_t id, std::int32_t seconds, std::string_view token) {
    return header(kReplayLoginSeek).u32(id).u32(std::uint32_t(seconds)).text(token).done();
}
// begin and end go in raw with no length prefix, so their byte counts alone decide where the token
// starts.
inline std::string rangeLogin(std::uint32_t id, std::string_view begin, std::string_view end, std::string_view token,
                              int kind, int lastType, std::uint64_t lastPts, std::int32_t seconds) {
    return header(kRangeLogin)
        .u32(id)
        .raw(begin)
        .raw(end)
        .text(token)
        .u32(15)
        .u16(std::uint16_t(kind))
        .u8(lastType)
        .u64(lastPts)
        .u32(std::uint32_t(seconds))
        .done();
}
inline std::string command(std::uint32_t c) { return header(c).done(); }
// The value's bits are sent unchanged, so -1 goes on the wire as FF FF FF FF.
inline std::string command(std::uint32_t c, std::int32_t value) { return header(c).u32(std::uint32_t(value)).done(); }

// A MediaFrame on the wire, as a pusher writes it.
inline std::string frame(int type, std::uint64_t pts, std::string_view payload) {
    // No magic and no length slot: a type byte, the 4-byte payload size, the 8-byte pts, then the
    // payload. Example: type 9 with 3 payload bytes is 1 + 4 + 8 + 3 = 16 bytes.
    return Packet().u8(type).u32(std::uint32_t(payload.size())).u64(pts).raw(payload).b;
}

struct Reply {
    std::uint32_t magic = 0, length = 0, command = 0;
    std::int32_t result = 0;
};

inline std::optional<Reply> readLoginReply(Wire& w) {
    std::string b;
    if (!w.read(16, b)) return std::nullopt;
    return Reply{le32(b, 0), le32(b, 4), le32(b, 8), std::int32_t(le32(b, 12))};
}

struct Frame {
    int type = -1;
    std::uint32_t length = 0;
    std::uint64_t pts = 0;  // type 13: the 8 bytes after the header
    std::string payload;
    bool video() const { return type == 9 || type == 10; }
};

// One frame: the payload of types 8, 9 and 10 is read when it is at most
// `maxPayload`; other types give their header (and type 13 its 8 bytes).
inline std::optional<Frame> readMediaFrame(Wire& w, std::size_t maxPayload = std::size_t(8) << 20) {
    std::string h;
    if (!w.read(5, h)) return std::nullopt;
    Frame f;
    f.type = std::uint8_t(h[0]);
    f.length = le32(h, 1);
    // Type 13 carries only an 8-byte pts after the header, whatever its length field says.
    if (f.type == 13) {
        std::string t;
        if (!w.read(8, t)) return std::nullopt;
        f.pts = le64(t, 0);
    } else if ((f.type == 8 || f.type == 9 || f.type == 10) && f.length <= maxPayload) {
        std::string t;
        // The pts comes before the payload, in the same order that frame() writes them.
        if (!w.read(8, t) || !w.read(f.length, f.payload)) return std::nullopt;
        f.pts = le64(t, 0);
    }
    return f;
}

struct ReplayHeader {
    std::uint32_t videoId = 0, durationMs = 0;
    std::uint64_t startPts = 0;
    int videoType = 0, fps = 0, width = 0, height = 0, audioType = 0;
};

inline std::optional<ReplayHeader> readReplayHeader(Wire& w) {
    std::string b;
    // 4 + 4 + 8 + 1 + 1 + 2 + 2 + 1 = 23 bytes: id, duration, start pts, video type, fps, width,
    // height, audio type.
    if (!w.read(23, b)) return std::nullopt;
    ReplayHeader h;
    h.videoId = le32(b, 0);
    h.durationMs = le32(b, 4);
    h.startPts = le64(b, 8);
    h.videoType = std::uint8_t(b[16]);
    h.fps = std::uint8_t(b[17]);
    h.width = std::uint8_t(b[18]) | std::uint8_t(b[19]) << 8;
    h.height = std::uint8_t(b[20]) | std::uint8_t(b[21]) << 8;
    h.audioType = std::uint8_t(b[22]);
    return h;
}

// NAL unit types of an access unit behind 4-byte start codes, in order; -1
// entries mark bytes that do not follow that shape.
inline std::string nalTypes(std::string_view au) {
    std::string out;
    std::size_t at = 0;
    while (at < au.size()) {
        // A unit must begin exactly at `at` with 00 00 00 01 and have at least one byte after the
        // start code; otherwise "?" ends the output. Example: 00 00 00 01 67 … 00 00 00 01 68 …
        // gives "7 8 ". Empty input gives "".
        if (au.substr(at, 4) != std::string_view("\0\0\0\1", 4) || at + 4 >= au.size()) return out + "?";
        at += 4;
        out += std::to_string(std::uint8_t(au[at]) & 0x1F) + " ";
        const auto next = au.find(std::string_view("\0\0\0\1", 4), at);
        at = next == std::string_view::npos ? au.size() : next;
    }
    return out;
}

// One HTTP POST of a JSON body over its own connection; the reply's body.
inline std::string httpPost(int port, std::string_view target, std::string_view json, int* status = nullptr) {
    // The reply ends only when the server hangs up, as asked by Connection: close; closedByPeer
    // stops appending once about 4 MiB is held.
    Wire w(port);
    w.send("POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" +
           std::string(json));
    std::string all;
    w.closedByPeer(&all);
    // Characters 9 to 11 of "HTTP/1.1 200 OK" hold the status; a reply of 12 bytes or fewer gives
    // 0. The body is everything after the first blank line, with no chunked decoding.
    if (status) *status = all.size() > 12 ? std::atoi(all.substr(9, 3).c_str()) : 0;
    const auto end = all.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : all.substr(end + 4);
}

}  // namespace livetest
