#pragma once
// Byte builders for what a device server sends, written from the wire layout
// apart from the code under test, so a mistake in one is not repeated in the
// other.

#include <stdio.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "tests/support/Tools.h"

namespace devfix {

inline constexpr std::uint32_t kMagic = 0x87654321u;

struct Packer {
    platform::Bytes b;
    Packer& u8(unsigned v) {
        b.push_back(std::uint8_t(v));
        return *this;
    }
    Packer& u16(unsigned v) {
        b.push_back(std::uint8_t(v & 0xff));
        b.push_back(std::uint8_t((v >> 8) & 0xff));
        return *this;
    }
    Packer& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Packer& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// DeviceStreamReply: magic, total length, command, result, width, height, audio,
// frame rate, three spare bytes.
struct ReplyFields {
    std::uint32_t magic = kMagic;
    std::uint32_t length = 25;
    std::uint32_t command = 0x30000001u;
    std::int32_t result = 200;
    unsigned width = 1280;  // 16 bits as sent
    unsigned height = 720;
    unsigned audio = 1;
    unsigned fps = 25;
};
inline platform::Bytes reply(const ReplyFields& f) {
    return Packer{}
        .u32(f.magic)
        .u32(f.length)
        .u32(f.command)
        .u32(std::uint32_t(f.result))
        .u16(f.width)
        .u16(f.height)
        .u8(f.audio)
        .u8(f.fps)
        .u8(0)
        .u8(0)
        .u8(0)
        .b;
}

// A frame header: type and i32 length, then `extra` bytes (18 for a cloud header).
inline platform::Bytes frameHeader(unsigned type, std::uint32_t length, std::size_t extra = 0) {
    Packer p;
    p.u8(type).u32(length);
    p.b.resize(p.b.size() + extra, 0x5A);
    return p.b;
}

inline std::string text(const platform::Bytes& b) { return std::string(b.begin(), b.end()); }

// A command's standard output (ffprobe, ffmpeg, sox judge what the code made).
inline std::string run(const std::string& command) { return testsupport::commandOutput(command); }

}  // namespace devfix
