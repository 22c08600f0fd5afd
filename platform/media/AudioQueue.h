#pragma once
// What the output and input audio queues share: the PCM format, the buffers the
// app allocates from a queue and hands back and forth, the status answers, and
// the level meter.
//
// Samples are always signed 16-bit, native order, channels interleaved.

#include <cstdint>
#include <string_view>

namespace platform::media {

struct AudioFormat {
    double sampleRate = 8000.0;
    int channels = 1;
    int bitsPerChannel = 16;

    int bytesPerFrame() const { return channels * bitsPerChannel / 8; }
    // 16 bits, 1 or 2 channels, 1000 to 192000 frames a second.
    bool isValid() const;
    // 8000 Hz mono 16-bit: voice messages, talk and device sound.
    static AudioFormat voice() { return {}; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

enum class AudioStatus {
    Ok,
    InvalidFormat,   // not a format of AudioFormat::isValid
    InvalidBuffer,   // null, not this queue's, empty or over its capacity
    BufferEnqueued,  // already waiting in the queue
    Disposed,        // the queue has been disposed
    NoSource,        // the capture source could not be opened
};
std::string_view describe(AudioStatus s);

// Storage belongs to the queue that allocated it and lives until that queue is
// disposed. Between its enqueue and its callback a buffer is the queue's; the
// caller must not touch it.
struct AudioBuffer {
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;  // bytes
    std::uint32_t byteSize = 0;  // bytes of audio in it
    void* userData = nullptr;    // the caller's
};

// One channel's level. Linear: 0 silence to 1 full scale; in decibels: 0 dB full
// scale down to -160 dB for silence.
struct AudioLevel {
    float averagePower = 0;
    float peakPower = 0;
};
inline constexpr float kSilenceDecibels = -160.0f;
float decibelsFromLinear(float linear);

}  // namespace platform::media
