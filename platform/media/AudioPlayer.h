#pragma once
// Plays a sound file (".mp3", also WAV, AAC, MP4 audio, Ogg, FLAC): decoded with
// FFmpeg, converted to 16-bit PCM and played through an AudioOutputQueue.
//
// The delegate hears audioPlayerDidFinishPlaying once for each playing that
// runs to its end: successfully at the end of the file; unsuccessfully when the
// file turns out damaged, after audioPlayerDecodeErrorDidOccur (what was decoded
// before still plays). stop() and pause() say nothing. Both messages come on the
// player's audio thread; the player may be released from them.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/AudioQueue.h"

namespace platform::media {

class AudioPlayer;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {}
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& error) {}
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Nothing (and a reason in `error`) for a missing file, a file FFmpeg cannot
    // read as sound, or one that gives no sound at all.
    static std::shared_ptr<AudioPlayer> initWithContentsOfFile(const std::string& path, std::string* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Readies the output; play() does it when needed.
    bool prepareToPlay();
    // From where it is: the start, where pause() left it, or where
    // setCurrentTime() put it. After the end it plays again from the start.
    bool play();
    void pause();
    // Silences at once; the next play() starts from the beginning.
    void stop();
    bool isPlaying() const;

    double duration() const;     // seconds
    double currentTime() const;  // seconds played
    void setCurrentTime(double seconds);

    void setVolume(float volume);
    float volume() const;

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate);
    std::shared_ptr<AudioPlayerDelegate> delegate() const;

    const std::string& path() const;
    // What it plays: the file's rate, mono or stereo, 16-bit.
    const AudioFormat& format() const;

    struct Impl;

private:
    AudioPlayer();
    void bufferDone(AudioBuffer* buffer);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media
