#pragma once
// Narrowband speex for voice messages: one object holds an encoder and a
// decoder, opened together with a quality, and turns frames of 160 16-bit
// samples (20 ms at 8000 Hz) into speex frames and back.
//
// open/close are counted: the library states exist while more opens than
// closes have been made. One object serves one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Value.h"

namespace chat {

class SpeexCodec {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kFrameSamples = 160;
    // The decoder's work buffer: a longer speex frame is refused, not decoded.
    static constexpr int kMaxFrameBytes = 200;

    SpeexCodec();
    ~SpeexCodec();  // closes once, like a final close()
    SpeexCodec(const SpeexCodec&) = delete;
    SpeexCodec& operator=(const SpeexCodec&) = delete;

    // Quality 1 to 10; anything else is refused and changes nothing.
    void open(int quality);
    void close();

    // Speex frames for `length` samples, back to back; a last partial frame is
    // completed with silence. Nothing when the codec is not open.
    std::optional<platform::Bytes> encode(const std::int16_t* samples, int length);
    // Decodes one speex frame of `length` bytes into `output` (room for
    // decodeFrameSize() samples). Answers the samples written, or 0 when the
    // codec is not open or the frame is refused: empty, longer than
    // kMaxFrameBytes, shorter than the frame it announces, or rejected by the
    // library as corrupt.
    int decode(const std::uint8_t* bytes, int length, std::int16_t* output);

    int codecOpenedTimes() const { return codecOpenedTimes_; }
    int encodeFrameSize() const { return encodeFrameSize_; }
    int decodeFrameSize() const { return decodeFrameSize_; }

private:
    struct State;
    std::unique_ptr<State> state_;  // the library's states, while open
    int codecOpenedTimes_ = 0;
    int encodeFrameSize_ = 0;
    int decodeFrameSize_ = 0;
};

}  // namespace chat
