#pragma once
// 16-bit PCM WAV files, read and written whole: test material, capture sources,
// captured output.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/media/AudioQueue.h"

namespace platform::media {

struct WavAudio {
    AudioFormat format;
    std::vector<std::int16_t> samples;  // channels interleaved

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(format.channels); }
    double duration() const { return static_cast<double>(frames()) / format.sampleRate; }
};

// Larger files are refused rather than loaded.
inline constexpr std::size_t kMaxWavBytes = 64u << 20;

// Plain or extensible PCM, 16 bits, 1 or 2 channels. A data chunk longer than
// the bytes present (a writer that never closed its file) is read as far as it
// goes. Anything else is refused with a reason in `error`.
bool parseWav(std::span<const std::uint8_t> bytes, WavAudio& out, std::string* error = nullptr);
bool readWavFile(const std::string& path, WavAudio& out, std::string* error = nullptr);

std::vector<std::uint8_t> wavBytes(const AudioFormat& format, std::span<const std::int16_t> samples);
bool writeWavFile(const std::string& path, const AudioFormat& format, std::span<const std::int16_t> samples);

}  // namespace platform::media
