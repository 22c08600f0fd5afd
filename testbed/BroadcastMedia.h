#pragma once
// What the media and replay servers send of a broadcast: its pictures as access
// units (MediaClips.h, frame number stamped) and its sound as ADTS frames, with
// the times they carry. A running broadcast loops one programme with times that
// go on growing; a recording is one programme laid out as a single stream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testbed::media {

class ClipCache;

// Timestamps of what the testbed sends start here (µs): beyond 32 bits, as the
// capture clocks of pushers are.
inline constexpr std::uint64_t kFirstPts = 5'000'000'000ull;

// One frame: type 8 (an ADTS frame), 9 or 10 (an access unit); pts in µs.
struct BroadcastFrame {
    std::uint8_t type = 0;
    std::uint64_t pts = 0;
    std::shared_ptr<const std::string> payload;
};

// Type, payload length and pts: the 13 bytes before a payload.
std::string frameHeader(std::uint8_t type, std::uint32_t length, std::uint64_t pts);

struct Programme {
    int width = 0, height = 0, fps = 25;
    std::vector<std::shared_ptr<const std::string>> video;  // access units, picture i stamped i
    std::vector<bool> key;
    std::vector<std::shared_ptr<const std::string>> audio;  // ADTS frames of 1024 samples

    // Offsets from the programme's start, in µs.
    std::uint64_t videoOffset(std::int64_t picture) const;
    static std::uint64_t audioOffset(std::int64_t frame);
};

// `pictures` at `fps` with key frames every `fps` pictures, and the sound that
// covers them; made (or read back) through the cache. nullptr with a reason.
std::shared_ptr<const Programme> makeProgramme(ClipCache& cache, int width, int height, int fps, int pictures,
                                               std::string* error = nullptr);

// The programme as one stream from `firstPts`: pictures and sound in time order
// (a picture before sound of the same time), sound only up to the last picture's end.
std::vector<BroadcastFrame> recordingFrames(const Programme& p, std::uint64_t firstPts);

}  // namespace testbed::media
