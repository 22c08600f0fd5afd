#pragma once
// Small video files made at test time with the ffmpeg command, and what ffprobe
// and the file's own boxes say about an output.

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Sandbox.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tools.h"

namespace videotest {

inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::string capture(const std::string& command) { return testsupport::commandOutput(command); }

using testsupport::TempDir;

struct ClipOptions {
    double seconds = 2;
    int width = 160;
    int height = 120;
    int rotation = 0;  // clockwise, as rotationDegreesForTransform gives it
    bool audio = true;
};

// Blue picture with a red block in the stored top-left corner (so a turn shows
// where it went), a 440 Hz tone, H.264 + AAC. The rotation is written as the
// track matrix the platform reads (ffmpeg 5.1's "rotate" tag counts the other way).
inline bool makeClip(const std::string& path, const ClipOptions& clip) {
    std::ostringstream cmd;
    const std::string plain = clip.rotation ? path + ".plain.mp4" : path;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=blue:s=" << clip.width << "x" << clip.height
        << ":r=30:d=" << clip.seconds << ",drawbox=x=0:y=0:w=" << clip.width / 4 << ":h=" << clip.height / 4
        << ":color=red:t=fill\"";
    if (clip.audio) cmd << " -f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" << clip.seconds << "\"";
    cmd << " -c:v libx264 -preset ultrafast -g 15 -pix_fmt yuv420p";
    if (clip.audio) cmd << " -c:a aac -shortest";
    cmd << " '" << plain << "'";
    if (run(cmd.str()) != 0) return false;
    if (!clip.rotation) return true;
    std::ostringstream remux;
    remux << "ffmpeg -nostdin -v error -y -i '" << plain
          << "' -c copy -metadata:s:v:0 rotate=" << (360 - clip.rotation) % 360 << " '" << path << "'";
    bool ok = run(remux.str()) == 0;
    std::filesystem::remove(plain);
    return ok;
}

inline std::string readAll(const std::string& path) {
    std::string bytes;
    platform::sandbox::readFile(path, bytes);
    return bytes;
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// ffprobe's "key=value" lines for the streams and the format, keyed
// "stream0.codec_name", "format.duration" and so on.
inline std::map<std::string, std::string> probe(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string text = capture("ffprobe -v error -show_streams -show_format -of flat=s=. '" + path + "' 2>/dev/null");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        // "streams.stream.0.codec_name" -> "stream0.codec_name"
        if (key.rfind("streams.stream.", 0) == 0) {
            std::string rest = key.substr(15);
            auto dot = rest.find('.');
            key = "stream" + rest.substr(0, dot) + rest.substr(dot);
        }
        out[key] = value;
    }
    return out;
}

// Top-level box types in file order.
inline std::vector<std::string> topLevelBoxes(const std::string& bytes) {
    std::vector<std::string> boxes;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        auto u32 = [&](std::size_t i) {
            return (std::uint64_t(std::uint8_t(bytes[i])) << 24) | (std::uint64_t(std::uint8_t(bytes[i + 1])) << 16) |
                   (std::uint64_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint64_t(std::uint8_t(bytes[i + 3]));
        };
        std::uint64_t size = u32(at);
        boxes.push_back(bytes.substr(at + 4, 4));
        if (size == 1 && at + 16 <= bytes.size()) size = (u32(at + 8) << 32) | u32(at + 12);
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// a, b, c, d of the first track header's matrix, in 16.16.
inline std::array<int, 4> firstTrackMatrix(const std::string& bytes) {
    auto i = bytes.find("tkhd");
    if (i == std::string::npos) return {0, 0, 0, 0};
    bool v1 = bytes[i + 4] == 1;
    std::size_t m = i + 4 + 4 + (v1 ? 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4) + 8 + 8;
    auto s32 = [&](std::size_t k) {
        return static_cast<int>(
            (std::uint32_t(std::uint8_t(bytes[k])) << 24) | (std::uint32_t(std::uint8_t(bytes[k + 1])) << 16) |
            (std::uint32_t(std::uint8_t(bytes[k + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[k + 3])));
    };
    return {s32(m), s32(m + 4), s32(m + 12), s32(m + 16)};
}

}  // namespace videotest
