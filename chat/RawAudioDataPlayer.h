#pragma once
// Plays the PCM of a voice message (8000 Hz mono 16-bit) as it is decoded: four
// output buffers, each sent with 1000 bytes once that much is ready (the rest
// at the end in a shorter one), and "playingOver" posted once when the input is
// over and everything has been played.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "chat/VoiceFileReader.h"
#include "platform/media/AudioOutputQueue.h"

namespace chat {

class RawAudioDataPlayer : public RawAudioDataSink, public std::enable_shared_from_this<RawAudioDataPlayer> {
public:
    static constexpr int kBufferCount = 4;
    static constexpr std::uint32_t kBufferBytes = 2000;
    static constexpr std::size_t kBytesPerPlay = 1000;  // 500 samples, 62.5 ms

    static std::shared_ptr<RawAudioDataPlayer> create();
    ~RawAudioDataPlayer() override;

    // Starts an output queue for a new message; posts "playingOver" at once when
    // there is none.
    void startPlay() override;
    // Silences at once and disposes of the queue; a later call does nothing.
    void stopPlay() override;
    void inputNewDataFromBuffer(const std::uint8_t* bytes, std::size_t size) override;
    void setIsDataInputOver(bool over) override;
    bool isDataInputOver() const;

    // Index 0 to 3 of one of this player's buffers.
    int checkUsedQueueBuffer(const platform::media::AudioBuffer* buffer) const;

private:
    RawAudioDataPlayer() = default;
    bool initAudio();
    void prepare();
    // Under lock_: fills and enqueues the buffer or lists it as idle. Answers
    // whether the end has just been reached (to be posted without the lock).
    bool readPCMAndPlay(platform::media::AudioBuffer* buffer);
    void putEmptyBuffer(int index);
    void removeEmptyBuffer(int index);
    void bufferPlayed(platform::media::AudioBuffer* buffer);
    bool allBuffersIdle() const { return emptyAudioQueueBufferIndexs_.size() == kBufferCount; }

    mutable std::mutex synlock_;  // everything below
    std::unique_ptr<platform::media::AudioOutputQueue> audioQueue_;
    platform::media::AudioBuffer* audioQueueBuffers_[kBufferCount] = {};
    std::vector<std::uint8_t> mPcmData_;
    std::uint64_t readedBytes_ = 0;
    std::vector<int> emptyAudioQueueBufferIndexs_;
    bool isDataInputOver_ = false;
    bool stopped_ = true;
    bool overPosted_ = false;  // "playingOver" goes out once per message
};

}  // namespace chat
