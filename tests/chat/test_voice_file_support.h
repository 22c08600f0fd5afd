#pragma once
// Helpers for the voice file tests and measures: a speech-like test signal, WAV
// files for the speex command-line tools, and a small Ogg page reader and
// writer of our own (so the layout is checked without the library that wrote it).

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/Sandbox.h"

namespace voicetest {

// Voiced syllables at about 4 a second over a gliding pitch of 90 to 150 Hz,
// with three moving formants, short pauses and a little noise: enough like
// speech that the encoder works as hard as on a voice. Deterministic.
inline std::vector<std::int16_t> speechLikePcm(double seconds, int rate = 8000) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> pcm(n);
    constexpr double kTwoPi = 6.283185307179586;
    double phase = 0;
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f0 = 120 + 30 * std::sin(kTwoPi * 0.7 * t);
        phase += kTwoPi * f0 / rate;
        if (phase > kTwoPi * 1000) phase -= kTwoPi * 1000;
        const double f1 = 650 + 200 * std::sin(kTwoPi * 2.1 * t);
        const double f2 = 1600 + 500 * std::sin(kTwoPi * 1.3 * t + 1);
        const double f3 = 2600;
        double voiced = 0;
        for (int k = 1; k * f0 < 3600; ++k) {
            const double f = k * f0;
            const double w = std::exp(-std::pow((f - f1) / 150, 2)) + 0.6 * std::exp(-std::pow((f - f2) / 200, 2)) +
                             0.3 * std::exp(-std::pow((f - f3) / 250, 2)) + 0.05;
            voiced += w / k * std::sin(k * phase);
        }
        const double syllable = 0.5 - 0.5 * std::cos(kTwoPi * 4 * t);
        const bool pause = std::fmod(t, 1.7) > 1.4;
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.05;
        const double v = pause ? hiss * 0.1 : voiced * syllable * 0.8 + hiss;
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 12000));
    }
    return pcm;
}

inline void appendLE(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 16-bit mono PCM WAV.
inline void writeWav(const std::string& path, const std::vector<std::int16_t>& pcm, int rate = 8000) {
    std::string s = "RIFF";
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    appendLE(s, 36 + data, 4);
    s += "WAVEfmt ";
    appendLE(s, 16, 4);
    appendLE(s, 1, 2);  // PCM
    appendLE(s, 1, 2);  // mono
    appendLE(s, rate, 4);
    appendLE(s, rate * 2, 4);
    appendLE(s, 2, 2);
    appendLE(s, 16, 2);
    s += "data";
    appendLE(s, data, 4);
    s.append(reinterpret_cast<const char*>(pcm.data()), data);
    std::ofstream(path, std::ios::binary) << s;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::string bytes;
    platform::sandbox::readFile(path, bytes);
    return {bytes.begin(), bytes.end()};
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command (test-made paths only); answers its exit status.
inline int run(const std::string& command) {
    const int st = std::system(command.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline bool haveTool(const std::string& name) { return run("command -v " + name + " >/dev/null 2>&1") == 0; }

// ---- Ogg pages, read and written here independently of libogg -------------

inline std::uint32_t oggCrc(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

struct Page {
    std::uint8_t flags = 0;  // 1 continued, 2 first, 4 last
    std::int64_t granule = 0;
    std::uint32_t serial = 0, sequence = 0;
    bool crcOk = false;
    std::vector<std::uint8_t> lacing;
    std::vector<std::uint8_t> body;
    std::size_t size = 0;  // header and body
};

inline std::uint64_t readLE(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Every page of the file in order; stops at the first thing that is not a whole page.
inline std::vector<Page> parsePages(const std::vector<std::uint8_t>& f, std::size_t* parsedBytes = nullptr) {
    std::vector<Page> pages;
    std::size_t at = 0;
    while (at + 27 <= f.size() && std::equal(f.begin() + at, f.begin() + at + 4, "OggS")) {
        const std::uint8_t* h = f.data() + at;
        const std::size_t segs = h[26];
        if (at + 27 + segs > f.size()) break;
        Page p;
        p.flags = h[5];
        p.granule = static_cast<std::int64_t>(readLE(h + 6, 8));
        p.serial = static_cast<std::uint32_t>(readLE(h + 14, 4));
        p.sequence = static_cast<std::uint32_t>(readLE(h + 18, 4));
        p.lacing.assign(h + 27, h + 27 + segs);
        std::size_t bodyLen = 0;
        for (auto l : p.lacing) bodyLen += l;
        if (at + 27 + segs + bodyLen > f.size()) break;
        p.body.assign(h + 27 + segs, h + 27 + segs + bodyLen);
        p.size = 27 + segs + bodyLen;
        std::vector<std::uint8_t> copy(h, h + p.size);
        for (std::size_t i = 22; i < 26; ++i) copy.at(i) = 0;  // the checksum field
        p.crcOk = oggCrc(copy.data(), copy.size()) == static_cast<std::uint32_t>(readLE(h + 22, 4));
        pages.push_back(std::move(p));
        at += pages.back().size;
    }
    if (parsedBytes) *parsedBytes = at;
    return pages;
}

// The packets finished on each page, in order (a packet continued onto a page
// belongs to the page that finishes it).
inline std::vector<std::vector<std::vector<std::uint8_t>>> packetsByPage(const std::vector<Page>& pages) {
    std::vector<std::vector<std::vector<std::uint8_t>>> out;
    std::vector<std::uint8_t> partial;
    for (const auto& p : pages) {
        out.emplace_back();
        std::size_t at = 0;
        for (auto l : p.lacing) {
            partial.insert(partial.end(), p.body.begin() + at, p.body.begin() + at + l);
            at += l;
            if (l < 255) out.back().push_back(std::move(partial)), partial.clear();
        }
    }
    return out;
}

// A page from its lacing values and body, with its CRC.
inline std::vector<std::uint8_t> makeRawPage(std::uint8_t flags, std::int64_t granule, std::uint32_t serial,
                                             std::uint32_t sequence, const std::vector<std::uint8_t>& lacing,
                                             const std::vector<std::uint8_t>& body) {
    std::string h = "OggS";
    h.push_back(0);
    h.push_back(static_cast<char>(flags));
    appendLE(h, static_cast<std::uint32_t>(granule), 4);
    appendLE(h, static_cast<std::uint32_t>(static_cast<std::uint64_t>(granule) >> 32), 4);
    appendLE(h, serial, 4);
    appendLE(h, sequence, 4);
    appendLE(h, 0, 4);
    h.push_back(static_cast<char>(lacing.size()));
    std::vector<std::uint8_t> page(h.begin(), h.end());
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    const std::uint32_t crc = oggCrc(page.data(), page.size());
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return page;
}

// A page holding whole packets (at most 255 lacing values in all).
inline std::vector<std::uint8_t> makePage(std::uint8_t flags, std::int64_t granule, std::uint32_t serial,
                                          std::uint32_t sequence,
                                          const std::vector<std::vector<std::uint8_t>>& packets) {
    std::vector<std::uint8_t> lacing, body;
    for (const auto& pk : packets) {
        std::size_t left = pk.size();
        while (left >= 255) lacing.push_back(255), left -= 255;
        lacing.push_back(static_cast<std::uint8_t>(left));
        body.insert(body.end(), pk.begin(), pk.end());
    }
    return makeRawPage(flags, granule, serial, sequence, lacing, body);
}

}  // namespace voicetest
