#pragma once
// The replayer without its screen: looks the recording's replay server up
// (GetRS), logs in over one socket, receives the recording's description and
// its frames, paces them like the live player, and pauses, resumes and seeks on
// the server. A heartbeat every 8 s tells the server how many frames wait; a
// broken connection is retried up to five times, 3 s apart, continuing after
// the last frame received; the end-of-data frame lets the queues play out.
//
// Beyond the plain protocol:
//  - the retry count is cleared once a connection has logged in and delivered
//    a frame, not by a connect, so a server that accepts and then drops,
//    falls silent or sends what cannot be read still ends the retries;
//  - every read has a time-out, extended while paused or while frames are
//    still queued: a server gone silent ends in a retry, not a frozen screen;
//  - the queues are bounded: past the bound the client stops reading until the
//    tick has played enough, and the server waits on the connection;
//  - a resume after the end-of-data frame plays the queues out locally instead
//    of logging in again from the start; a pause stays a pause through a
//    reconnection;
//  - commands and heartbeats wait for the login's acceptance, and a seek the
//    server did not read before its end of data is made by a login at the
//    second;
//  - a socket that refuses to connect at once is reported, and stop() ends the
//    lookup, a pending reconnection and the tick.
//
// Main queue only, as the live client. Create with create().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/engine/FrameClient.h"
#include "live/engine/ReplayPackets.h"

namespace live::engine {

class ReplayClient;

class ReplayClientListener {
public:
    virtual ~ReplayClientListener() = default;
    virtual void replayClientPlayStateDidChange(ReplayClient& client, std::uint64_t newState, std::uint64_t oldState) {}
    // The wait indicator: on while looking up and connecting, off once connected.
    virtual void replayClientWaitingDidChange(ReplayClient& client, bool waiting) {}
    virtual void replayClientParamsHeaderDidGet(ReplayClient& client, const ReplayParamsHeader& header) {}
    virtual void replayClientVideoFrameDidPlay(ReplayClient& client, std::uint64_t pts) {}
    virtual void replayClientDidFail(ReplayClient& client, std::uint64_t code, const std::string& message) {}
};

class ReplayClient : public FrameClient, public std::enable_shared_from_this<ReplayClient> {
public:
    enum PlayState : std::uint64_t {
        kLoaded = 0,
        kLookingUp = 1,
        kPlaying = 2,  // connecting, connected or between reconnections
        kStopped = 3,
        kPaused = 4,
        kPlayedOut = 5,
    };
    enum DataState : std::uint64_t { kDataExpected = 0, kDataEnded = 1 };

    static constexpr double kLoginTimeout = 10;
    static constexpr double kReadTimeout = 10;
    static constexpr double kHeartInterval = 8;
    static constexpr double kHeartTimeout = 4;
    static constexpr double kCommandTimeout = 10;
    static constexpr double kReconnectDelay = 3;
    static constexpr std::uint64_t kMaxReconnects = 5;
    static constexpr std::size_t kQueueCapacity = 5000;

    // Write tags, then read tags.
    enum : long {
        kLoginWriteTag = 1,
        kHeartTag = 2,
        kPauseTag = 3,
        kResumeTag = 4,
        kSeekTag = 5,
        kLoginReplyTag = 6,
        kParamsHeaderTag = 7,
        kFrameHeaderTag = 8,
        kSeekDoneTag = 9,
        kAudioBodyTag = 10,
        kKeyVideoBodyTag = 11,
        kVideoBodyTag = 12,
    };

    static std::shared_ptr<ReplayClient> create(std::shared_ptr<AudioUnitPlayer> audio = nullptr);
    explicit ReplayClient(std::shared_ptr<AudioUnitPlayer> audio);
    ~ReplayClient() override;

    void setListener(std::weak_ptr<ReplayClientListener> listener) { listener_ = std::move(listener); }

    // The GetRS address the broadcast page builds on the application server's
    // base address (not its "/API" one): base + "/ReplayApi/Client/GetRS"
    // with ValidationUsername, ValidationPassword, VideoID and ClientType=1, each
    // escaped as a query component.
    static std::string getRSUrl(const std::string& appServerBase, const std::string& username,
                                const std::string& password, std::uint64_t videoID);

    // ---- Properties
    const std::string& urlForGetRS() const { return urlForGetRS_; }
    void setUrlForGetRS(std::string url) { urlForGetRS_ = std::move(url); }
    std::uint64_t videoID() const { return videoID_; }
    void setVideoID(std::uint64_t id) { videoID_ = id; }
    // 0: recorded broadcast; 1: a time range (beginTime to endTime, 19 bytes each).
    std::uint64_t type() const { return type_; }
    void setType(std::uint64_t type) { type_ = type; }
    const std::string& beginTime() const { return beginTime_; }
    void setBeginTime(std::string t) { beginTime_ = std::move(t); }
    const std::string& endTime() const { return endTime_; }
    void setEndTime(std::string t) { endTime_ = std::move(t); }

    std::uint64_t playState() const { return playState_; }
    std::uint64_t dataState() const { return dataState_; }
    const ReplayParamsHeader& replayParamsHeader() const { return replayParamsHeader_; }
    const std::optional<RecordParams>& recordParams() const { return recordParams_; }

    // ---- Operations
    // 0 becomes the loaded state, data expected (the screen has loaded).
    void load();
    // False while looking up or playing, without a GetRS address, with an id
    // of 0 or above 32 bits, or with an unknown type or time-range texts not of
    // 19 bytes. Paused: resumes. Otherwise looks the server up.
    bool play();
    bool pause();
    bool resumeInternal();
    // stopInternal(true).
    bool stop();
    // False when stopped, played out or never played; `clear` blanks the picture.
    bool stopInternal(bool clear);
    // False during another seek, before a recording is known (states 0 and 1),
    // or, while connected, for a second from duration - 1 on.
    bool seek(std::uint64_t seconds);

    // ---- For tests and measures (with pacer() and audioPlayer()).
    std::uint64_t reconnectTimes() const { return reconnectTimes_; }
    std::uint8_t lastFrameType() const { return lastFrameType_; }
    std::uint64_t lastFramePTS() const { return lastFramePTS_; }
    bool isSeeking() const { return isSeeking_; }
    bool isReadingPaused() const { return headerPending_; }
    // Connected and logged in: commands may be sent.
    bool isConnected() const;

    // Socket messages.
    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) override;
    double socketShouldTimeoutReadWithTag(const net::TidalSocketRef& sock, long tag, double elapsed,
                                          std::uint64_t bytesDone) override;

private:
    ReplayFamily family() const { return type_ == 1 ? ReplayFamily::TimeRange : ReplayFamily::Recording; }
    void getRSThenPlay();
    void playInternal(bool reset);
    void resetPlayer();
    void sendLogin();
    void sendLoginSeek(std::uint32_t seconds);
    void sendHeart();
    void sendPause();
    void sendResume();
    void sendSeek(std::uint32_t seconds);
    void write(platform::Bytes packet, double timeout, long tag);
    void requestFrameHeader();
    void readFrameHeader(const net::ReadData& data);
    void queueFrame(std::uint8_t type, const net::ReadData& data);
    void noteStreamProgress();
    void startTimerIfNeeded();
    void output();
    void dropSocket();
    void errorNotification(std::uint64_t code, const std::string& message);
    void setPlayState(std::uint64_t state);
    void setWaiting(bool waiting);

    std::weak_ptr<ReplayClientListener> listener_;
    std::string urlForGetRS_;
    std::uint64_t videoID_ = 0;
    std::uint64_t type_ = 0;
    std::string beginTime_, endTime_;
    bool waiting_ = false;

    std::optional<RecordParams> recordParams_;
    ReplayParamsHeader replayParamsHeader_;
    std::uint64_t playState_ = kLoaded;
    std::uint64_t dataState_ = kDataExpected;

    std::unique_ptr<platform::dispatch::Timer> reconnectTimer_;

    double lastHeart_ = 0;
    std::uint64_t reconnectTimes_ = 0;
    std::uint8_t lastFrameType_ = 0;
    std::uint64_t lastFramePTS_ = 0;
    bool isSeeking_ = false;
    std::uint64_t seekSeconds_ = 0;
    bool headerPending_ = false;   // reading waits for room in the queues
    bool streamStarting_ = false;  // logged in, nothing received yet
    bool sessionOpen_ = false;     // the current connection's login was accepted
};

}  // namespace live::engine
