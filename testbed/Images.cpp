#include "testbed/Images.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace testbed::images {

namespace {

std::uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : bytes) c = table[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : bytes) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put32(std::string& out, std::uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

void chunk(std::string& png, std::string_view type, std::string_view data) {
    put32(png, std::uint32_t(data.size()));
    std::string body(type);
    body += data;
    png += body;
    put32(png, crc32(body));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::string zlibStored(std::string_view raw) {
    std::string z("\x78\x01", 2);
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw.substr(pos, n));
        pos += n;
    } while (pos < raw.size());
    put32(z, adler32(raw));
    return z;
}

}  // namespace

std::string avatarPng(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string raw;
    raw.reserve(std::size_t(size) * (size * 3 + 1));
    const double c = (size - 1) / 2.0, radius = size * 0.42;
    // The disc's edge is smoothed: each pixel takes the share of it that 4 x 4
    // sample points find inside.
    constexpr int kSamples = 4;
    auto mix = [](std::uint8_t fg, double share) { return char(std::lround(0xF0 + (fg - 0xF0) * share)); };
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x - 0.5 + (sx + 0.5) / kSamples, py = y - 0.5 + (sy + 0.5) / kSamples;
                    inside += (px - c) * (px - c) + (py - c) * (py - c) <= radius * radius;
                }
            const double share = double(inside) / (kSamples * kSamples);
            raw.push_back(mix(r, share));
            raw.push_back(mix(g, share));
            raw.push_back(mix(b, share));
        }
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, std::uint32_t(size));
    put32(ihdr, std::uint32_t(size));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", "");
    return png;
}

std::string kindOf(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "jpg";
    return "";
}

}  // namespace testbed::images
