/*
 * Reads and writes 16-bit PCM WAV data as whole byte buffers. parseWav walks the RIFF chunks after
 * the 12-byte header. It takes the format from the "fmt " chunk and the samples from the first
 * "data" chunk after it. readWavFile loads a file within kMaxWavBytes and passes its bytes to
 * parseWav. wavBytes builds a fixed 44-byte header followed by little-endian samples. writeWavFile
 * refuses an invalid format, then writes those bytes in one atomic step.
 */
#include "platform/media/WavFile.h"

#include <cstring>

#include "platform/foundation/File.h"
#include "platform/foundation/Sandbox.h"

namespace platform::media {

namespace {

// Little-endian readers. The top byte is widened to 32 bits before its shift, so bit 31 is never
// shifted into a signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// Stores the reason only when the caller passed somewhere to put it, and always answers false, so
// each refusal is a single return statement.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

bool parseWav(std::span<const std::uint8_t> bytes, WavAudio& out, std::string* error) {
    if (bytes.size() > kMaxWavBytes) return fail(error, "file too large");
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    std::size_t at = 12;
    // Each chunk is an 8-byte header (a four-byte id, then a little-endian size) followed by its
    // body. `left` counts the bytes after the header, so a declared size can be checked against
    // the bytes actually present.
    while (bytes.size() - at >= 8) {
        const std::uint8_t* h = bytes.data() + at;
        std::size_t left = bytes.size() - at - 8;
        std::size_t size = le32(h + 4);
        const std::uint8_t* body = h + 8;
        if (std::memcmp(h, "fmt ", 4) == 0) {
            if (size < 16 || size > left) return fail(error, "bad format chunk");
            std::uint16_t tag = le16(body);
            if (tag == kFormatExtensible) {
                // The sub-format's first two bytes carry the plain format tag.
                if (size < 40) return fail(error, "bad extensible format chunk");
                tag = le16(body + 24);
            }
            if (tag != kFormatPcm) return fail(error, "not PCM");
            out.format.channels = le16(body + 2);
            out.format.sampleRate = le32(body + 4);
            out.format.bitsPerChannel = le16(body + 14);
            if (!out.format.isValid()) return fail(error, "unsupported PCM format");
            haveFormat = true;
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!haveFormat) return fail(error, "data before format");
            // A data size that runs past the end is clipped to the bytes present, then cut to
            // whole frames. With bytesPerFrame() of 4 and 10 bytes left, n becomes 8, which gives
            // 4 samples.
            std::size_t n = std::min(size, left);
            n -= n % static_cast<std::size_t>(out.format.bytesPerFrame());
            out.samples.resize(n / 2);
            for (std::size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<std::int16_t>(le16(body + 2 * i));
            return true;
        }
        if (size > left) break;
        // A body of odd size is followed by one pad byte. A 5-byte chunk therefore advances `at`
        // by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool readWavFile(const std::string& path, WavAudio& out, std::string* error) {
    platform::File file = platform::File::open(path, platform::File::Mode::Read);
    if (!file) return fail(error, "cannot open file");
    const auto size = file.size();
    // The size, when known, is checked before reading. readToEnd is also capped at the limit, and
    // parseWav checks the size again.
    if (size && *size > kMaxWavBytes) return fail(error, "file too large");
    auto bytes = file.readToEnd<std::vector<std::uint8_t>>(kMaxWavBytes);
    if (!bytes) return fail(error, "cannot read file");
    return parseWav(*bytes, out, error);
}

std::vector<std::uint8_t> wavBytes(const AudioFormat& format, std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> v;
    auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    v.reserve(44 + dataBytes);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after these 8 bytes: the 36 remaining header bytes plus the
    // sample bytes.
    put32(v, 36 + dataBytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, kFormatPcm);
    put16(v, static_cast<std::uint16_t>(format.channels));
    auto rate = static_cast<std::uint32_t>(format.sampleRate);
    put32(v, rate);
    // Byte rate. For example, 44100 frames a second at 4 bytes a frame gives 176400.
    put32(v, rate * static_cast<std::uint32_t>(format.bytesPerFrame()));
    put16(v, static_cast<std::uint16_t>(format.bytesPerFrame()));
    put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, dataBytes);
    for (std::int16_t s : samples) put16(v, static_cast<std::uint16_t>(s));
    return v;
}

bool writeWavFile(const std::string& path, const AudioFormat& format, std::span<const std::int16_t> samples) {
    if (!format.isValid()) return false;
    const auto bytes = wavBytes(format, samples);
    return platform::sandbox::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace platform::media
