#pragma once
// Talking with the people at a camera during a live play: a connection of its
// own to the device server ("GET /ChatA/..."), and after an accepted reply raw
// A-law both ways: the device's sound read in 320-byte chunks and played through
// the device player's ALPlayer with a small jitter rule, and the microphone
// recorded at 8000 Hz once the first chunk has arrived, each 100 ms encoded to
// 800 bytes of A-law and written.
//
//   connect            10 s (a dead server ends the talk instead of hanging it)
//   write the request  30 s, tag 8888
//   read the reply     25 bytes, 60 s, tag 8888
//   read sound         320 bytes, no time-out, tag 9998 first, then 9999
//   write sound        800 bytes, no time-out, tag -1
//
// Every 30 ms a send tick refills the sound player and writes at most one
// recorded chunk, so sending keeps up with recording.
//
// Main thread only, except the recording callback, which runs on the input
// queue's own thread and hands its chunks over under a lock. The microphone is
// opened, and its queue stopped and disposed of, on the talker's own worker,
// never on the main thread. Create with create(); the delegate and the sound
// player are held weakly.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "devices/DeviceProtocol.h"
#include "net/TidalSocketDelegate.h"
#include "platform/foundation/Value.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::media {
class AudioInputWorker;
class CaptureSource;
}  // namespace platform::media

namespace devices {

class ALPlayer;

class TalkerDelegate {
public:
    virtual ~TalkerDelegate() = default;
    virtual void recordStarting() {}
    virtual void recordConnected() {}
    virtual void recordStoped() {}
    // The reply's result, or 0 when its header was wrong.
    virtual void recordError(std::int64_t code) {}
};

class Talker : public net::TidalSocketDelegate, public std::enable_shared_from_this<Talker> {
public:
    static constexpr double kConnectTimeout = 10;
    static constexpr double kSendInterval = 0.03;
    static constexpr std::uint32_t kBufferByteSize = 1600;  // 100 ms of 16-bit PCM at 8000 Hz
    static constexpr int kBufferCount = 3;
    // Chunks kept waiting at most either way; the oldest go past it.
    static constexpr std::size_t kMaxChunks = 400;

    static std::shared_ptr<Talker> create(std::weak_ptr<TalkerDelegate> delegate);
    explicit Talker(std::weak_ptr<TalkerDelegate> delegate);
    ~Talker() override;
    Talker(const Talker&) = delete;
    Talker& operator=(const Talker&) = delete;

    void setAudioPlayer(std::weak_ptr<ALPlayer> player) { audioPlayer_ = std::move(player); }
    // Where the recording comes from; the settings' source when none is given.
    void setCaptureSource(std::shared_ptr<platform::media::CaptureSource> source) { source_ = std::move(source); }

    void startRecord(const std::string& host, std::uint16_t port, std::int32_t deviceID, const std::string& code,
                     const std::string& acode);
    // Harmless when nothing runs.
    void stopRecord();

    bool isRunning() const { return running_; }
    bool isRecording() const { return recording_; }
    // The talk's socket while it is open; tests read its current read from it.
    const net::TidalSocketRef& socket() const { return socket_; }
    std::size_t waitingChunks() const { return output_.size(); }
    // A-law bytes handed to the socket so far.
    std::uint64_t bytesSent() const { return bytesSent_; }

    // One send tick (the timer's work; tests call it on the manual clock).
    void sendData();
    // A received chunk as the jitter rule sees it (tests feed it directly).
    void appendReceivedChunk(platform::Bytes chunk);
    // The tick's refill of the sound player from the received chunks.
    void playReceivedSound();

    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& error) override;

private:
    void setupQueue();
    void setupRecorder();
    void ended();
    void playReceived(ALPlayer& player);
    bool isCurrent(const net::TidalSocketRef& sock) const { return sock && sock == socket_; }

    std::weak_ptr<TalkerDelegate> delegate_;
    std::weak_ptr<ALPlayer> audioPlayer_;
    std::shared_ptr<platform::media::CaptureSource> source_;
    net::TidalSocketRef socket_;
    bool running_ = false;
    std::deque<platform::Bytes> output_;  // received A-law, main thread
    std::shared_ptr<std::mutex> inputLock_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::deque<platform::Bytes>> input_ = std::make_shared<std::deque<platform::Bytes>>();
    std::unique_ptr<platform::dispatch::Timer> timer_;
    std::uint64_t bytesSent_ = 0;
    bool recording_ = false;
    std::uint64_t recordings_ = 0;  // started so far: tells a late failure from the current one
    // Last: its work ends (or lets go of the microphone alone) before the rest goes.
    std::unique_ptr<platform::media::AudioInputWorker> inputWorker_;
};

}  // namespace devices
