/*
 * Keeps one process-wide music player whose volume is clamped to 0..1 and passed on as the output
 * gain.
 */
#include "platform/media/MusicPlayerController.h"

#include "platform/media/AudioOutputSink.h"

namespace platform::media {

MusicPlayerController& MusicPlayerController::applicationMusicPlayer() {
    static MusicPlayerController player;
    return player;
}

void MusicPlayerController::setVolume(double v) {
    // !(v > 0) sends negatives and NaN to 0; 1.5 becomes 1.
    volume_ = !(v > 0) ? 0 : (v > 1 ? 1 : v);
    detail::setOutputGain(static_cast<float>(volume_));
}

}  // namespace platform::media
