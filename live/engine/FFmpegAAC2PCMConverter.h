#pragma once
// The players' AAC decoder: the payload of an audio frame (one or more ADTS
// frames of AAC-LC) to signed 16-bit mono PCM at 44,100 Hz, one chunk per AAC
// frame. Used from one thread (the main thread's pacing tick).
//
// Every ADTS frame is cut by the length its own header states, checked
// against the bytes there. The resampler follows the stream: a frame whose
// rate, channels or sample format differ from the last one's gets a new
// resampler rather than being read with the old one's plane count.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/Value.h"

struct AVFrame;

namespace live::engine {

class FFmpegAAC2PCMConverter {
public:
    static constexpr int kOutputRate = 44100;
    using PcmChunks = std::vector<platform::Bytes>;

    FFmpegAAC2PCMConverter();
    ~FFmpegAAC2PCMConverter();
    FFmpegAAC2PCMConverter(const FFmpegAAC2PCMConverter&) = delete;
    FFmpegAAC2PCMConverter& operator=(const FFmpegAAC2PCMConverter&) = delete;

    // A fresh decoder context (1 channel, 16 bits per coded sample).
    void setupDecoder();
    // A resampler for the last decoded frame's format; true when one is ready.
    bool setupSwrContext();

    // Decodes the ADTS frame at `start` into `result`: the bytes it took when it
    // gave a frame, else 0 (also for no data or no ADTS frame there).
    int decodeDataToFrame(std::span<const std::uint8_t> data, std::size_t start, AVFrame* result);
    // Every AAC frame from `start` on, one PCM chunk each; nothing at all when
    // any of them does not decode or convert. The players pass 8 to skip a
    // frame record's pts.
    std::optional<PcmChunks> decodeDataToData(std::span<const std::uint8_t> data, std::size_t start = 0);

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace live::engine
