#pragma once
// One camera channel on screen: the video connection of a live play or of a
// recorded period, its frames queued and released by a 4 ms pacing timer to the
// decoder (drawn in the GL view) and to the A-law sound player, with pan-tilt-
// zoom gestures, talk, recording to MP4, screenshots, mute, and for recorded
// periods a time slider with seek. The embedding screens give the view its
// frame; rotation and full screen are theirs.
//
// Pacing: a tick releases one video frame once the interval has passed (the
// remainder carried over, so the average rate is exact); live plays speed up or
// slow down with the frames waiting (DevicePacing.h). Sound follows the video
// and is trimmed when it runs more than a second ahead. Both queues are
// bounded: video drops to the next key frame past its bound, sound drops its
// oldest frames.
//
// A stop cancels the pacing timer and the delayed hide, drops the connection
// and the decoding in flight, so a stopped player never draws or plays again
// until it is played.
//
// Main thread only; decoding on the serial queue "VideoDecoderQueue". Create
// with create(); delegates are held weakly.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "devices/DevicePacing.h"
#include "devices/DevicePlayConnection.h"
#include "devices/MP4Writer.h"
#include "devices/Talker.h"
#include "devices/screens/PlayerGLState.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/ViewController.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class Button;
class GLView;
class Slider;
class View;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace devices {

class ALPlayer;
class VideoDecoderQueue;
class DecodedPicture;

// Every message is optional: the defaults do nothing. Those that answer a bool
// answer whether the delegate took the message.
class PlayerViewControllerDelegate {
public:
    virtual ~PlayerViewControllerDelegate() = default;
    virtual void playCallback() {}
    virtual void stopCallback() {}
    virtual void errorCallback(std::int64_t code, const std::string& message) {}
    // A requested screenshot; false leaves the request pending.
    virtual bool screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) { return false; }
    virtual void newVideoFrameCallback(const DevicePayload& payload) {}
    virtual void newAudioFrameCallback(const DevicePayload& payload) {}
    virtual void talkStartedCallback() {}
    virtual void talkStopedCallback() {}
    virtual void playNextCallback() {}
    virtual void playPreviousCallback() {}
    // Asked for a reply of result 400: true blanks the text; nothing when not answered.
    virtual std::optional<bool> deviceNotOnLineCallback() { return std::nullopt; }
    // A tap on a playing player; false when the delegate does not take taps.
    virtual bool touchesBeganCallback() { return false; }
    virtual void timeSliderCallback(double progress) {}
};

class PlayerViewController : public platform::ui::ViewController,
                             public DevicePlayConnectionListener,
                             public TalkerDelegate,
                             public MP4WriterDelegate {
public:
    static constexpr double kControlHideDelay = 5;
    static constexpr const char* kExpirationFormat = "yyyy-MM-dd HH:mm:ss";
    static constexpr const char* kPeriodFormat = "yyyyMMddHHmmss";
    static constexpr const char* kTalkRequestingText = "正在对讲申请,请稍候...";
    static constexpr const char* kTalkConnectedText = "对讲成功联结.";
    static constexpr const char* kTalkStoppedText = "对讲已中断.";

    explicit PlayerViewController(platform::Rect frame = {});
    ~PlayerViewController() override;
    static std::shared_ptr<PlayerViewController> create(platform::Rect frame = {}) {
        return std::make_shared<PlayerViewController>(frame);
    }

    // ---- Playing.
    void play(const std::string& host, std::uint16_t port, const platform::Bytes& requestData,
              const platform::Value& userData, DevicePlayType playType = DevicePlayType::Live);
    // The kept request again.
    void play();
    void stop() { stop(true); }
    // clear: blank the picture and hide the overlay.
    void stop(bool clear);
    void setPlayType(DevicePlayType type);
    void resetPlayer();

    // ---- Controls.
    void callMute(bool mute);
    void callTalk(bool talk);
    void callPTZ(bool ptz);
    void callRecord(bool record);
    void screenshot();
    void showTintMsg(const std::string& text);
    void ptzControl(int command);
    void actionPlay();
    void actionPlayback() { actionPlay(); }
    void actionPlaybackSeek(double value);

    void setVideoDelegate(std::weak_ptr<PlayerViewControllerDelegate> d) { videoDelegate_ = std::move(d); }
    void setTouchesDelegate(std::weak_ptr<PlayerViewControllerDelegate> d) { touchesDelegate_ = std::move(d); }
    // Where talk records from (tests); the settings' source otherwise.
    void setTalkCaptureSource(std::shared_ptr<platform::media::CaptureSource> source) {
        talkSource_ = std::move(source);
    }

    // ---- State.
    const platform::Value& userData() const { return userData_; }
    const std::string& hostname() const { return hostname_; }
    std::uint16_t port() const { return port_; }
    const platform::Bytes& requestData() const { return requestData_; }
    DevicePlayType playType() const { return playType_; }
    int videoPlayStatus() const { return videoPlayStatus_; }
    std::int64_t errorCode() const { return errorCode_; }
    bool isReadyToPlay() const { return readyToPlay_; }
    bool hasAudio() const { return hasAudio_; }
    bool isMute() const { return mute_; }
    bool isPTZing() const { return ptzing_; }
    bool isTalking() const { return talking_; }
    bool isRecording() const { return recording_; }
    bool isNeedScreenshot() const { return needScreenshot_; }
    bool isPacing() const;
    std::int64_t videoFrameRate() const { return videoFrameRate_; }
    double videoDefaultInterval() const { return videoDefaultInterval_; }
    std::int64_t videoDecodedCount() const { return videoDecodedCount_; }
    std::uint64_t videoFramesReleased() const { return released_; }
    std::size_t videoQueueCount() const;
    std::size_t audioQueueCount() const { return audio_.size(); }
    double playbackSeconds() const { return playbackSeconds_; }
    std::optional<platform::Date> playbackSeekTime() const { return seekTime_; }
    // The shown times of pictures since the reply (clock uptime), for pacing checks.
    const std::deque<double>& shownTimes() const { return shownTimes_; }
    const std::shared_ptr<ALPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::shared_ptr<Talker>& talker() const { return talker_; }
    MP4Writer& mp4Writer() { return *mp4Writer_; }

    // ---- Parts, for the embedding screens and tests.
    std::shared_ptr<platform::ui::GLView> glView();
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::View>& playbackControlBar() const { return playbackControlBar_; }
    const std::shared_ptr<platform::ui::Button>& playbackPlayButton() const { return playbackPlayButton_; }
    const std::shared_ptr<platform::ui::Slider>& playbackTimeSlider() const { return timeSlider_; }

    // One pacing tick (the timer's work).
    void outputNextFrame();

    // ---- Connection, talk and recorder messages.
    void playConnectionDidConnect(DevicePlayConnection& connection) override;
    void playConnectionDidAcceptReply(DevicePlayConnection& connection, const DeviceStreamReply& reply) override;
    void playConnectionDidReadVideo(DevicePlayConnection& connection, const DevicePayload& payload,
                                    bool keyFrame) override;
    void playConnectionDidReadAudio(DevicePlayConnection& connection, const DevicePayload& payload) override;
    void playConnectionDidReachEnd(DevicePlayConnection& connection) override;
    void playConnectionDidFail(DevicePlayConnection& connection, const DevicePlayFailure& failure) override;
    void playConnectionDidDisconnect(DevicePlayConnection& connection, const net::ErrorRef& error) override;
    void recordStarting() override;
    void recordConnected() override;
    void recordStoped() override;
    void recordError(std::int64_t code) override;
    void beginWriteCallback(const std::string& text) override;
    void saveVideoCallback(const std::string& text) override;
    void errorCallback(std::int64_t code, const std::string& message) override;

    void loadView() override;
    void viewDidLoad() override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    const char* className() const override { return "PlayerViewController"; }

private:
    void playVideoInternal();
    void setup(std::int64_t frameRate, int width, int height);
    void outputVideoFrame();
    void onPicture(const DecodedPicture& picture);
    void playbackPlayed();
    void resetPlaybackValue();
    void resetPlayerUI(bool show);
    void hideControlBar();
    void hideControlBarDelay();
    void cancelControlHide();
    void showControlOfType(bool show);
    void toggleControl();
    void selectControl(bool selected);
    void talkControl(bool talk);
    void failWith(std::int64_t code, const std::string& message, const std::string& text, bool hideControls);
    void swiped(unsigned direction);
    void pinched(double scale);
    bool soundOn() const;
    bool touchesTakesTaps() const;
    template <class F>
    void toVideoDelegate(F&& f) {
        if (auto d = videoDelegate_.lock()) f(*d);
    }

    platform::Rect initFrame_;
    // Request.
    std::string hostname_;
    std::uint16_t port_ = 0;
    platform::Bytes requestData_;
    platform::Value userData_;
    DevicePlayType playType_ = DevicePlayType::Live;
    // Status.
    int videoPlayStatus_ = 0;
    std::int64_t errorCode_ = 0;
    bool readyToPlay_ = false;
    bool hasAudio_ = false;
    bool mute_ = false;
    bool ptzing_ = false;
    bool talking_ = false;
    bool recording_ = false;
    bool recordWriteFailed_ = false;
    bool needScreenshot_ = false;
    bool screenshotAsked_ = false;
    // Pacing.
    std::int64_t videoFrameRate_ = 1;
    double videoDefaultInterval_ = 1;
    bool videoIsFirstOutput_ = false;
    PacingClock videoClock_;
    PacingClock audioClock_;
    std::int64_t videoDecodedCount_ = 0;
    std::uint64_t released_ = 0;
    std::deque<double> shownTimes_;
    std::deque<DevicePayload> audio_;
    // Recorded periods.
    std::optional<platform::Date> beginTime_, endTime_, seekTime_;
    double playbackSeconds_ = 0;
    // Parts.
    std::shared_ptr<DevicePlayConnection> connection_;
    std::shared_ptr<VideoDecoderQueue> decoding_;
    std::shared_ptr<ALPlayer> audioPlayer_;
    std::shared_ptr<Talker> talker_;
    std::shared_ptr<platform::media::CaptureSource> talkSource_;
    std::unique_ptr<MP4Writer> mp4Writer_;
    std::shared_ptr<ui::ProgressHud> hud_;
    PlayerGLState gl_;
    std::unique_ptr<platform::dispatch::Timer> timer_;
    std::unique_ptr<platform::dispatch::Timer> hideTimer_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::View> playbackControlBar_;
    std::shared_ptr<platform::ui::Button> playbackPlayButton_;
    std::shared_ptr<platform::ui::Slider> timeSlider_;
    std::weak_ptr<PlayerViewControllerDelegate> videoDelegate_;
    std::weak_ptr<PlayerViewControllerDelegate> touchesDelegate_;
};

}  // namespace devices
