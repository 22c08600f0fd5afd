#pragma once
// Plays voice messages, one at a time: ".spx" files through a Decapsulator and
// its RawAudioDataPlayer, ".mp3" files through the platform's audio player.
// The delegate hears playingStoped when a playback has ended or cannot start,
// once per playback; it may come on an audio or decoding thread. stopPlaying()
// says nothing.
//
// The proximity notification (kProximityStateDidChangeNotification) carries the
// new proximity state as its object (true: the phone is at the ear).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "chat/VoiceFileReader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioPlayer.h"

namespace chat {

inline constexpr std::string_view kProximityStateDidChangeNotification = "UIDeviceProximityStateDidChangeNotification";

class PlayingDelegate {
public:
    virtual ~PlayingDelegate() = default;
    virtual void playingStoped() = 0;
};

class PlayerManager : public DecapsulatingDelegate,
                      public platform::media::AudioPlayerDelegate,
                      public std::enable_shared_from_this<PlayerManager> {
public:
    static std::shared_ptr<PlayerManager> sharedManager();
    ~PlayerManager() override;

    // A path containing ".spx" or ".mp3"; an empty path does nothing.
    void playAudioWithFileName(const std::string& filename, std::weak_ptr<PlayingDelegate> delegate);
    void stopPlaying();

    void startProximityMonitering();
    void stopProximityMonitering();
    bool isProximityMonitoring() const;
    void sensorStateChange(const platform::Notification& notification);

    // DecapsulatingDelegate
    void decapsulatingAndPlayingOver() override;
    // AudioPlayerDelegate
    void audioPlayerDidFinishPlaying(platform::media::AudioPlayer& player, bool successfully) override;

    std::shared_ptr<PlayingDelegate> delegate() const;
    std::shared_ptr<Decapsulator> decapsulator() const;
    std::shared_ptr<platform::media::AudioPlayer> avAudioPlayer() const;

private:
    PlayerManager();
    void setUp();
    void tell(const std::shared_ptr<PlayingDelegate>& d);

    mutable std::mutex mutex_;  // guards the three below
    std::shared_ptr<Decapsulator> decapsulator_;
    std::shared_ptr<platform::media::AudioPlayer> avAudioPlayer_;
    std::weak_ptr<PlayingDelegate> delegate_;
    bool proximityMonitoring_ = false;
    platform::NotificationCenter::Token proximityObserver_ = 0;
};

}  // namespace chat
