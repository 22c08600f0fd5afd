#pragma once
// The process's audio session: what the app means to do with sound (its
// category), whether its sound is active, and where output goes. Nothing is
// routed or refused: the session keeps what it is told and tells observers when
// things change. Interruptions (a call coming in) and route changes (headphones
// in or out) are injected by tests or the host.
//
// Notifications, posted on the thread that caused them (the injecting thread
// for simulated events):
//   kAudioSessionInterruptionNotification: userInfo { kAudioSessionInterruptionStateKey:
//       1 when the interruption begins, 0 when it ends }
//   kAudioSessionRouteChangeNotification: userInfo { kAudioSessionRouteChangeReasonKey:
//       an AudioSessionRouteChangeReason }. A category change that takes effect
//       posts one with reason CategoryChange; a new speaker override posts Override.
// Neither stops any queue by itself: the receivers decide.

#include <mutex>
#include <string_view>

namespace platform::media {

inline constexpr std::string_view kAudioSessionInterruptionNotification = "AudioSessionInterruption";
inline constexpr std::string_view kAudioSessionInterruptionStateKey = "InterruptionState";
inline constexpr std::string_view kAudioSessionRouteChangeNotification = "AudioSessionRouteChange";
inline constexpr std::string_view kAudioSessionRouteChangeReasonKey = "OutputDeviceDidChange_Reason";

enum class AudioSessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

enum class AudioSessionPortOverride { None, Speaker };

enum class AudioSessionInterruptionState { Ended = 0, Began = 1 };

enum class AudioSessionRouteChangeReason {
    Unknown = 0,
    NewDeviceAvailable = 1,    // headphones plugged in
    OldDeviceUnavailable = 2,  // headphones pulled out
    CategoryChange = 3,
    Override = 4,
};

enum class AudioSessionRoute { Speaker, Receiver, Headphones };

class AudioSession {
public:
    static AudioSession& sharedInstance();

    // PlayAndRecord sends output to the earpiece unless `defaultToSpeaker`.
    bool setCategory(AudioSessionCategory category, bool defaultToSpeaker = false);
    AudioSessionCategory category() const;
    bool defaultsToSpeaker() const;

    bool setActive(bool active);
    bool isActive() const;

    bool overrideOutputAudioPort(AudioSessionPortOverride port);
    AudioSessionPortOverride outputPortOverride() const;

    // Where output goes now, from the category, the override and the headphones.
    AudioSessionRoute currentRoute() const;
    // Capture sources always give sound.
    bool isInputAvailable() const { return true; }

    // Injected events.
    void simulateInterruption(AudioSessionInterruptionState state);
    void simulateRouteChange(AudioSessionRouteChangeReason reason);
    // Plugs headphones in or out: the route changes with reason NewDeviceAvailable
    // or OldDeviceUnavailable.
    void simulateHeadphones(bool connected);

    // Back to the start state (tests): SoloAmbient, inactive, no override, no headphones.
    void reset();

    AudioSession() = default;

private:
    void postRouteChange(AudioSessionRouteChangeReason reason);

    mutable std::mutex m_;
    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
    bool defaultToSpeaker_ = false;
    bool active_ = false;
    AudioSessionPortOverride override_ = AudioSessionPortOverride::None;
    bool headphones_ = false;
};

}  // namespace platform::media
