#pragma once
// The device player's pacing arithmetic, apart from its timer and queues so the
// rules can be checked on their own: the frame interval of a reply's frame rate,
// the interval a tick uses for the frames waiting, the carried-over remainder
// that keeps the average rate exact although ticks do not fall on frame
// boundaries, and the lead of the queued sound over the queued video.

#include <cstddef>
#include <cstdint>

#include "devices/DeviceProtocol.h"

namespace devices {

// The pacing timer's period.
inline constexpr double kDevicePacingTick = 0.004;
// One audio frame: 320 bytes of A-law, 40 ms.
inline constexpr double kDeviceAudioFrameSeconds = 0.04;
// Audio frames kept waiting at most (100 s); the oldest go past it.
inline constexpr std::size_t kDeviceMaxAudioFrames = 2500;

// The whole part of 100000 / frame rate, over 100000 (25 give 0.04, 30 give
// 0.03333); a rate below 1 counts as 1.
double deviceDefaultInterval(std::int64_t frameRate);

// The interval of one tick: the default, changed only for the live types: half
// in pan-tilt-zoom mode, else 1.25 times with fewer than half a second of frames
// waiting, else 0.75 times with more than 8 s (sound on) or 4 s (sound off).
double devicePacingInterval(double defaultInterval, DevicePlayType type, std::size_t framesWaiting,
                            std::int64_t frameRate, bool soundOn, bool ptz);

// A due time kept as the last output and the remainder carried over from it.
struct PacingClock {
    double last = 0;
    double fix = 0;

    void reset(double now) {
        last = now;
        fix = 0;
    }
    double elapsed(double now) const { return now - last + fix; }
    // True when `interval` has passed: the remainder is carried and the clock
    // restarts from now.
    bool take(double now, double interval) {
        const double e = elapsed(now);
        if (e < interval) return false;
        fix = e - interval;
        last = now;
        return true;
    }
};

// Seconds of sound ahead of the queued video: (buffers in the sound player +
// frames waiting) / 25 - video frames waiting / frame rate.
double deviceAudioLead(int playerQueued, std::size_t audioWaiting, std::size_t videoWaiting, std::int64_t frameRate);
// Audio frames to drop for a lead above 1 s: the lead times 25, rounded up.
std::size_t deviceAudioFramesToDrop(double lead);

}  // namespace devices
