/*
 * Out-of-line helpers for the shared audio types: the format check, a readable name for each
 * status, and the conversion of a linear level to decibels.
 */
#include "platform/media/AudioQueue.h"

#include <algorithm>
#include <cmath>

namespace platform::media {

bool AudioFormat::isValid() const {
    // The last test turns away fractional rates: 44100.5 fails while 44100.0 passes.
    return bitsPerChannel == 16 && (channels == 1 || channels == 2) && sampleRate >= 1000 && sampleRate <= 192000 &&
           sampleRate == std::floor(sampleRate);
}

std::string_view describe(AudioStatus s) {
    switch (s) {
        case AudioStatus::Ok:
            return "ok";
        case AudioStatus::InvalidFormat:
            return "invalid format";
        case AudioStatus::InvalidBuffer:
            return "invalid buffer";
        case AudioStatus::BufferEnqueued:
            return "buffer already enqueued";
        case AudioStatus::Disposed:
            return "queue disposed";
        case AudioStatus::NoSource:
            return "no capture source";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

float decibelsFromLinear(float linear) {
    // Written as !(linear > 0) so zero, negatives and NaN all count as silence. A level of 0.5
    // gives about -6 dB, and 1e-9 would give -180, which is held at -160.
    if (!(linear > 0)) return kSilenceDecibels;
    return std::max(kSilenceDecibels, 20.0f * std::log10(linear));
}

}  // namespace platform::media
