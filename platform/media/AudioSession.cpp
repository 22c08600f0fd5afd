/*
 * Keeps the shared session's category, speaker preference, active flag, speaker override and
 * headphone flag under one mutex, and posts notifications through the default NotificationCenter
 * when they change. Setters compare and store under the lock and post only after releasing it, so
 * an observer that reads the session from inside a notification does not block on the mutex. Every
 * setter returns true.
 */
#include "platform/media/AudioSession.h"

#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace platform::media {

AudioSession& AudioSession::sharedInstance() {
    // A function-local static: built on first use, with thread-safe initialisation guaranteed by
    // the language.
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(AudioSessionCategory category, bool defaultToSpeaker) {
    bool changed;
    {
        std::lock_guard lk(m_);
        changed = category != category_ || defaultToSpeaker != defaultToSpeaker_;
        category_ = category;
        defaultToSpeaker_ = defaultToSpeaker;
    }
    // Setting the same category and speaker flag again posts nothing.
    if (changed) postRouteChange(AudioSessionRouteChangeReason::CategoryChange);
    return true;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard lk(m_);
    return category_;
}

bool AudioSession::defaultsToSpeaker() const {
    std::lock_guard lk(m_);
    return defaultToSpeaker_;
}

bool AudioSession::setActive(bool active) {
    std::lock_guard lk(m_);
    // Only records the flag; it posts nothing and does not affect currentRoute().
    active_ = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lk(m_);
    return active_;
}

bool AudioSession::overrideOutputAudioPort(AudioSessionPortOverride port) {
    bool changed;
    {
        std::lock_guard lk(m_);
        changed = port != override_;
        override_ = port;
    }
    if (changed) postRouteChange(AudioSessionRouteChangeReason::Override);
    return true;
}

AudioSessionPortOverride AudioSession::outputPortOverride() const {
    std::lock_guard lk(m_);
    return override_;
}

AudioSessionRoute AudioSession::currentRoute() const {
    std::lock_guard lk(m_);
    // Checked in order: a speaker override wins, then headphones, then PlayAndRecord without
    // defaultToSpeaker goes to the receiver. For example, PlayAndRecord with no override and no
    // headphones gives Receiver; plugging headphones in then gives Headphones.
    if (override_ == AudioSessionPortOverride::Speaker) return AudioSessionRoute::Speaker;
    if (headphones_) return AudioSessionRoute::Headphones;
    if (category_ == AudioSessionCategory::PlayAndRecord && !defaultToSpeaker_) return AudioSessionRoute::Receiver;
    return AudioSessionRoute::Speaker;
}

void AudioSession::simulateInterruption(AudioSessionInterruptionState state) {
    // The state goes in as its integer value, 1 for Began and 0 for Ended, with the session as
    // sender.
    Value info = Value::dictionary({{std::string(kAudioSessionInterruptionStateKey), Value(static_cast<int>(state))}});
    NotificationCenter::defaultCenter().post(kAudioSessionInterruptionNotification, Value(), info, this);
}

void AudioSession::simulateRouteChange(AudioSessionRouteChangeReason reason) { postRouteChange(reason); }

void AudioSession::simulateHeadphones(bool connected) {
    {
        std::lock_guard lk(m_);
        // Repeating the current state returns here, so it neither clears the override nor posts.
        if (headphones_ == connected) return;
        headphones_ = connected;
        // Plugging headphones in or out ends a speaker override.
        override_ = AudioSessionPortOverride::None;
    }
    postRouteChange(connected ? AudioSessionRouteChangeReason::NewDeviceAvailable
                              : AudioSessionRouteChangeReason::OldDeviceUnavailable);
}

void AudioSession::reset() {
    // Posts nothing, even when the category or override changes.
    std::lock_guard lk(m_);
    category_ = AudioSessionCategory::SoloAmbient;
    defaultToSpeaker_ = false;
    active_ = false;
    override_ = AudioSessionPortOverride::None;
    headphones_ = false;
}

void AudioSession::postRouteChange(AudioSessionRouteChangeReason reason) {
    Value info = Value::dictionary({{std::string(kAudioSessionRouteChangeReasonKey), Value(static_cast<int>(reason))}});
    NotificationCenter::defaultCenter().post(kAudioSessionRouteChangeNotification, Value(), info, this);
}

}  // namespace platform::media
