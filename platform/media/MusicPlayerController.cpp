#include "platform/media/MusicPlayerController.h"

namespace platform::media {

MusicPlayerController& MusicPlayerController::applicationMusicPlayer() {
    static MusicPlayerController player;
    return player;
}

}  // namespace platform::media
