#pragma once
// The application's music player as the players' volume control: the output
// volume of the app from 0 to 1, kept in range, which is the gain of all the
// sound the app plays. Main thread only.

namespace platform::media {

class MusicPlayerController {
public:
    static MusicPlayerController& applicationMusicPlayer();

    double volume() const { return volume_; }
    void setVolume(double v);

private:
    MusicPlayerController() = default;
    double volume_ = 1;
};

}  // namespace platform::media
