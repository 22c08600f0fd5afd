#pragma once
// Inside platform/media: any PCM FFmpeg decodes (or a WAV file holds) turned into
// the queues' 16-bit interleaved format with libswresample.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/AudioQueue.h"

namespace platform::media::detail {

class Resampler {
public:
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // `sampleFormat` is an FFmpeg AVSampleFormat.
    bool open(int channels, int sampleFormat, int sampleRate, const AudioFormat& out);
    // Converts `frames` frames (one pointer per plane, as FFmpeg lays them out)
    // and appends the result; some may be held back until more comes or drain().
    bool convert(const std::uint8_t* const* planes, int frames, std::vector<std::int16_t>& out);
    bool drain(std::vector<std::int16_t>& out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform::media::detail
