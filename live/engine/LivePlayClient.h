#pragma once
// The live player without its screen: finds the media server of a running
// broadcast (or takes the scheduling server itself for ids 101 to 200), logs in
// over one socket, reads the broadcast's frames into the pacer and, on a 2 ms
// tick, hands due video to the renderer and due sound, decoded, to the audio
// output. Every failure stops playback and reaches the listener as a code and
// a text; there is no automatic reconnection.
//
// Main queue only: the operations, the socket's messages, the lookup's
// completion and the tick all run there. Each connection has a socket of its
// own, and messages of any other socket are dropped. stop() ends everything it
// started (lookup, socket, tick) at once, so nothing is played or reported for
// a stopped player.
//
// Create with create(); the listener and the renderer are held weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/engine/FrameClient.h"

namespace live::engine {

class LivePlayClient;

class LivePlayClientListener {
public:
    virtual ~LivePlayClientListener() = default;
    virtual void livePlayClientPlayStateDidChange(LivePlayClient& client, int newState, int oldState) {}
    // The wait indicator: on when play() starts, off once connected.
    virtual void livePlayClientWaitingDidChange(LivePlayClient& client, bool waiting) {}
    // After the player has stopped.
    virtual void livePlayClientDidFail(LivePlayClient& client, std::uint64_t code, const std::string& message) {}
};

class LivePlayClient : public FrameClient, public std::enable_shared_from_this<LivePlayClient> {
public:
    enum PlayState { kNotLoaded = 0, kPlaying = 1, kStopped = 2 };

    static constexpr double kIOTimeout = 10;
    static constexpr std::size_t kQueueCapacity = 2500;

    // Socket tags.
    enum : long {
        kLoginWriteTag = 0,
        kLoginReplyTag = 1,
        kParamsTag = 2,
        kFrameHeaderTag = 3,
        kAudioBodyTag = 4,
        kKeyVideoBodyTag = 5,
        kVideoBodyTag = 6,
    };

    // `audio` null: a player of its own on the sound device.
    static std::shared_ptr<LivePlayClient> create(std::shared_ptr<AudioUnitPlayer> audio = nullptr);
    explicit LivePlayClient(std::shared_ptr<AudioUnitPlayer> audio);

    void setListener(std::weak_ptr<LivePlayClientListener> listener) { listener_ = std::move(listener); }

    // The screen has loaded: 0 becomes 2.
    void load();
    // False while playing or without playable parameters; otherwise starts the
    // lookup (or the connection) in state 1.
    bool play();
    // False when stopped; otherwise closes everything, clears the picture and
    // goes to state 2.
    bool stop();

    int playState() const { return playState_; }
    const std::optional<LiveParams>& liveParams() const { return liveParams_; }
    void setLiveParams(std::optional<LiveParams> params) { liveParams_ = std::move(params); }

    // For tests and measures (with pacer() and audioPlayer()).
    // The media server of the current connection (after the lookup).
    const std::optional<ServerAddress>& mediaServer() const { return mediaServer_; }
    std::uint64_t videoFramesReleased() const { return videoReleased_; }
    std::uint64_t audioFramesReleased() const { return audioReleased_; }

    // Socket messages.
    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) override;

private:
    void getMSThenPlay();
    void playInternal(const ServerAddress& server);
    void output();
    void errorNotification(std::uint64_t code, const std::string& message);
    void setPlayState(int state);
    void setWaiting(bool waiting);
    void readFrameHeader(const net::ReadData& data);
    void queueFrame(std::uint8_t type, const net::ReadData& data);

    std::weak_ptr<LivePlayClientListener> listener_;
    std::optional<LiveParams> liveParams_;
    std::optional<ServerAddress> mediaServer_;
    int playState_ = kNotLoaded;
    bool waiting_ = false;

    std::uint64_t videoReleased_ = 0;
    std::uint64_t audioReleased_ = 0;
};

}  // namespace live::engine
