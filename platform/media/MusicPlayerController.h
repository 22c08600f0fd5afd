#pragma once
// The application's music player as the players' volume control: the output
// volume of the app from 0 to 1, kept in range. Main thread only.

namespace platform::media {

class MusicPlayerController {
public:
    static MusicPlayerController& applicationMusicPlayer();

    double volume() const { return volume_; }
    void setVolume(double v) { volume_ = !(v > 0) ? 0 : (v > 1 ? 1 : v); }

private:
    MusicPlayerController() = default;
    double volume_ = 0.5;
};

}  // namespace platform::media
