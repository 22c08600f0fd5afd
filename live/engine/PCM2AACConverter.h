#pragma once
// The push side's audio encoder: the microphone's 16-bit PCM gathered into
// chunks of 2048 bytes, each chunk resampled from the capture's rate to
// 44,100 Hz mono and given once to FFmpeg's AAC-LC encoder (64,000 bit/s), and
// every AAC packet wrapped as an audio media frame: the 13-byte frame head
// (type 8, length, pts) and the 7-byte ADTS header in front of the packet.
//
// A chunk at 44,100 Hz gives one frame; at other rates a chunk may give none
// (48,000 Hz: about one chunk in twelve) or, below 44,100 Hz, now and then two.
// Each frame is stamped with the time of the sample buffer that completed its
// chunk. Every failure answers no frame and is not reported.
//
// Not thread-safe: the push client calls it on its capture queue only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/SampleBuffer.h"

namespace live::engine {

class PCM2AACConverter {
public:
    static constexpr std::size_t kChunkBytes = 2048;
    static constexpr int kOutputRate = 44100;
    static constexpr int kBitRate = 64000;
    static constexpr std::size_t kFrameHeadSize = 13;

    PCM2AACConverter();
    ~PCM2AACConverter();
    PCM2AACConverter(const PCM2AACConverter&) = delete;
    PCM2AACConverter& operator=(const PCM2AACConverter&) = delete;

    // The audio frames a sample buffer completes (none while its chunk is not
    // full, or on any failure). A buffer of more than 2048 bytes, or that is
    // not mono 16-bit PCM, is refused and its sound lost.
    std::vector<platform::Bytes> convertWithSampleBuffer(const platform::media::SampleBufferRef& sample);

    // The encoder and resampler for PCM at this rate; false when either cannot
    // be made (nothing half-made is kept).
    bool createAudioConverter(int inputRate);
    // One 2048-byte chunk at `pts` seconds to its frames.
    std::vector<platform::Bytes> convertWithAudioBufferList(std::span<const std::uint8_t> chunk, double pts);

    // The ADTS header for `aacBytes` of AAC (44,100 Hz, mono, no CRC).
    static std::array<std::uint8_t, 7> getADTSDataWithPacketLength(std::size_t aacBytes);
    // The frame length an ADTS header of that form states, header included.
    static std::size_t getDataLengthWithADTS(std::span<const std::uint8_t, 7> header);

    std::size_t heldBytes() const { return held_; }
    int inputRate() const { return inputRate_; }

    struct State;

private:
    std::unique_ptr<State> s_;
    std::array<std::uint8_t, kChunkBytes> heldPCM_{};
    std::size_t held_ = 0;
    std::array<std::uint8_t, kChunkBytes> chunk_{};
    int inputRate_ = 0;
};

}  // namespace live::engine
