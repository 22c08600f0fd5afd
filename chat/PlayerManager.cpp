/*
 * Keeps one shared player, whose current decapsulator, platform audio player and listener sit
 * behind one mutex. playAudioWithFileName picks a path by whether the name contains ".spx" or
 * ".mp3", stops what plays, records the new listener and starts playback. The end callbacks of the
 * decapsulator and the audio player come back here and tell that listener. Proximity notifications
 * switch the audio session between the earpiece and speaker categories.
 */
#include "chat/PlayerManager.h"

#include "chat/RawAudioDataPlayer.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioSession.h"

namespace chat {

using platform::media::AudioSession;
using platform::media::AudioSessionCategory;

std::shared_ptr<PlayerManager> PlayerManager::sharedManager() {
    static const std::shared_ptr<PlayerManager> manager = [] {
        std::shared_ptr<PlayerManager> m(new PlayerManager());
        // setUp runs only once the shared_ptr owns the object, because weak_from_this is empty
        // inside the constructor and the observer would bind to nothing.
        m->setUp();
        return m;
    }();
    return manager;
}

PlayerManager::PlayerManager() {
    // Playback goes to the speaker.
    AudioSession& session = AudioSession::sharedInstance();
    session.setCategory(AudioSessionCategory::Playback);
    session.overrideOutputAudioPort(platform::media::AudioSessionPortOverride::Speaker);
    session.setActive(true);
    // Decapsulators made after this get their player from this factory, a RawAudioDataPlayer.
    Decapsulator::setPlayerFactory([] { return RawAudioDataPlayer::create(); });
}

void PlayerManager::setUp() {
    proximityObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kProximityStateDidChangeNotification, platform::bindWeak(weak_from_this(), &PlayerManager::sensorStateChange));
}

PlayerManager::~PlayerManager() {
    if (proximityObserver_) platform::NotificationCenter::defaultCenter().removeObserver(proximityObserver_);
}

void PlayerManager::playAudioWithFileName(const std::string& filename, std::weak_ptr<PlayingDelegate> delegate) {
    if (filename.empty()) return;
    AudioSession& session = AudioSession::sharedInstance();
    // The test is a substring anywhere in the path, and ".spx" is checked first, so "a.spx.mp3"
    // takes this branch.
    if (filename.find(".spx") != std::string::npos) {
        session.setActive(true);
        // Unlike the mp3 path, the listener of what was playing is not told here.
        stopPlaying();
        auto d = Decapsulator::initWithFileName(filename);
        d->setDelegate(weak_from_this());
        {
            std::lock_guard lock(mutex_);
            delegate_ = std::move(delegate);
            decapsulator_ = d;
        }
        session.setCategory(AudioSessionCategory::Playback);
        d->play();
        return;
    }
    if (filename.find(".mp3") != std::string::npos) {
        const bool exists = platform::sandbox::fileExists(filename);
        // Whatever was playing ends here, and its listener is told so; unlike a
        // plain stop, a voice message still playing is silenced too.
        auto previous = this->delegate();
        stopPlaying();
        tell(previous);
        {
            std::lock_guard lock(mutex_);
            delegate_ = delegate;
        }
        auto player = exists ? platform::media::AudioPlayer::initWithContentsOfFile(filename) : nullptr;
        // If the file is missing or the player cannot open it, the new playback ends at once and
        // its listener hears playingStoped.
        if (!player) {
            tell(delegate.lock());
            return;
        }
        {
            std::lock_guard lock(mutex_);
            avAudioPlayer_ = player;
        }
        session.setCategory(AudioSessionCategory::Playback);
        session.setActive(true);
        player->setDelegate(weak_from_this());
        if (!player->play()) {
            {
                std::lock_guard lock(mutex_);
                avAudioPlayer_.reset();
            }
            tell(delegate.lock());
        }
        return;
    }
    // Nothing this player can play: the caller hears at once that it is over.
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
    }
    tell(delegate.lock());
}

void PlayerManager::stopPlaying() {
    std::shared_ptr<Decapsulator> d;
    std::shared_ptr<platform::media::AudioPlayer> p;
    {
        std::lock_guard lock(mutex_);
        // The objects are moved out under the lock but stopped after it is released, so a stop
        // that calls back into a locked accessor does not block on the mutex still held. Clearing
        // avAudioPlayer_ also makes audioPlayerDidFinishPlaying ignore a late end from that
        // player.
        d = std::move(decapsulator_);
        p = std::move(avAudioPlayer_);
    }
    if (d) d->stopPlaying();
    if (p) p->stop();
}

// The end of a .spx playback reaches the listener recorded when it started, unless a later call
// replaced it.
void PlayerManager::decapsulatingAndPlayingOver() { tell(delegate()); }

void PlayerManager::audioPlayerDidFinishPlaying(platform::media::AudioPlayer& player, bool) {
    {
        std::lock_guard lock(mutex_);
        if (avAudioPlayer_.get() != &player) return;  // an earlier player, already stopped
    }
    tell(delegate());
}

void PlayerManager::startProximityMonitering() {
    std::lock_guard lock(mutex_);
    proximityMonitoring_ = true;
}

void PlayerManager::stopProximityMonitering() {
    // The category goes back to PlayAndRecord, whatever the sensor last reported.
    AudioSession::sharedInstance().setCategory(AudioSessionCategory::PlayAndRecord);
    std::lock_guard lock(mutex_);
    proximityMonitoring_ = false;
}

bool PlayerManager::isProximityMonitoring() const {
    std::lock_guard lock(mutex_);
    return proximityMonitoring_;
}

void PlayerManager::sensorStateChange(const platform::Notification& notification) {
    // At the ear the sound comes from the earpiece, otherwise from the speaker.
    const bool near = notification.object.boolValue();
    AudioSession::sharedInstance().setCategory(near ? AudioSessionCategory::PlayAndRecord
                                                    : AudioSessionCategory::Playback);
}

std::shared_ptr<PlayingDelegate> PlayerManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<Decapsulator> PlayerManager::decapsulator() const {
    std::lock_guard lock(mutex_);
    return decapsulator_;
}

std::shared_ptr<platform::media::AudioPlayer> PlayerManager::avAudioPlayer() const {
    std::lock_guard lock(mutex_);
    return avAudioPlayer_;
}

void PlayerManager::tell(const std::shared_ptr<PlayingDelegate>& d) {
    // A listener already destroyed, or none at all, is skipped.
    if (d) d->playingStoped();
}

}  // namespace chat
