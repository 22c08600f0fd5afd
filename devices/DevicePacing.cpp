/*
 * Pure functions of the pacing rules the device player applies at each tick. They hold no state,
 * and they treat any frame rate below 1 as 1, so nothing divides by zero.
 */
#include "devices/DevicePacing.h"

#include <algorithm>
#include <cmath>

namespace devices {

double deviceDefaultInterval(std::int64_t frameRate) {
    const std::int64_t rate = frameRate < 1 ? 1 : frameRate;
    // The integer division truncates first: 7 fps gives 14285, so 0.14285 s.
    return double(100000 / rate) / 100000.0;
}

double devicePacingInterval(double defaultInterval, DevicePlayType type, std::size_t framesWaiting,
                            std::int64_t frameRate, bool soundOn, bool ptz) {
    if (!isLivePlayType(type)) return defaultInterval;
    const double n = double(framesWaiting);
    const double rate = double(frameRate < 1 ? 1 : frameRate);
    // Pan-tilt-zoom is checked first, so it wins whatever is waiting.
    if (ptz) return defaultInterval * 0.5;
    if (n < rate * 0.5) return defaultInterval * 1.25;
    if ((soundOn && n > rate * 8) || (!soundOn && n > rate * 4)) return defaultInterval * 0.75;
    return defaultInterval;
}

double deviceAudioLead(int playerQueued, std::size_t audioWaiting, std::size_t videoWaiting, std::int64_t frameRate) {
    const double rate = double(frameRate < 1 ? 1 : frameRate);
    // A negative player count counts as 0. With 5 buffers queued, 20 frames waiting, and 10 video
    // frames at 25 fps, the lead is 25/25 - 10/25 = 0.6 s.
    return double(std::max(playerQueued, 0) + double(audioWaiting)) / 25.0 - double(videoWaiting) / rate;
}

std::size_t deviceAudioFramesToDrop(double lead) {
    if (!(lead > 0)) return 0;
    // The small subtraction keeps 30.0000000001 at 30 frames instead of 31, and !(lead > 0)
    // returns 0 for NaN as well.
    return std::size_t(std::ceil(lead * 25.0 - 1e-9));
}

}  // namespace devices
