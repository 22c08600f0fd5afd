/*
 * Plays one device stream in a GL view: play stores host, port, request bytes and user data,
 * playVideoInternal opens a DevicePlayConnection, and its callbacks feed video payloads to a
 * decoder queue and audio payloads to a bounded deque. A repeating pacing timer, started in setup
 * once the reply gives frame rate and size, releases decoded pictures to PlayerGLState and feeds
 * the ALPlayer alongside them. Every connection callback ignores events from any connection but
 * the current one. stop tears this down and is reached from taps, end of stream, failures,
 * disconnects and seeks, while playback types also move a time slider from the decoded count.
 */
#include "devices/screens/PlayerViewController.h"

#include <cmath>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "devices/ALPlayer.h"
#include "devices/ChannelThumbnail.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceResultTexts.h"
#include "devices/VideoDecoderQueue.h"
#include "devices/screens/DeviceImages.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "ui/ButtonHelper.h"
#include "ui/ProgressHud.h"

namespace devices {

namespace dispatch = platform::dispatch;
using platform::Value;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::ControlEvent;
using platform::ui::ControlState;

namespace {

double now() { return platform::Clock::monotonicNow(); }

// A missing, non-string or empty value gives nullopt before the formatter is asked; otherwise the
// result is whatever the shared formatter for that format parses, which may also be nullopt.
std::optional<platform::Date> parseDate(const Value& text, const char* format) {
    if (!text.isString() || text.string().empty()) return std::nullopt;
    return platform::text::DateFormatter::shared(format).parse(text.string());
}

// Pictures kept for pacing checks: the last ten seconds at most.
constexpr std::size_t kShownTimesKept = 1000;

}  // namespace

// The MP4 writer exists from construction, so record calls never find it null; its delegate is set
// in viewDidLoad, where a shared owner of this controller exists.
PlayerViewController::PlayerViewController(platform::Rect frame)
    : initFrame_(frame), mp4Writer_(std::make_unique<MP4Writer>()) {}

// Stops each running part directly rather than through stop, which would also call delegates and
// touch views during destruction.
PlayerViewController::~PlayerViewController() {
    if (timer_) timer_->cancel();
    if (hideTimer_) hideTimer_->cancel();
    if (connection_) connection_->close();
    if (talker_) talker_->stopRecord();
    if (decoding_) decoding_->stop();
    if (audioPlayer_) audioPlayer_->stop();
    gl_.tearDownGL();
}

// Relies on loadView having installed a GLView as the view; static_pointer_cast does not check the
// type.
std::shared_ptr<platform::ui::GLView> PlayerViewController::glView() {
    return std::static_pointer_cast<platform::ui::GLView>(view());
}

bool PlayerViewController::isPacing() const { return timer_ && timer_->isValid(); }

std::size_t PlayerViewController::videoQueueCount() const { return decoding_ ? decoding_->count() : 0; }

// A black GLView of the initial frame that stretches with its parent; multiple touches and
// interaction are enabled so taps and the gesture recognizers reach it.
void PlayerViewController::loadView() {
    auto v = platform::ui::GLView::create(initFrame_);
    v->setBackgroundColor(Color::black());
    v->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
    v->setMultipleTouchEnabled(true);
    v->setUserInteractionEnabled(true);
    setView(v);
}

// Every handler below is bound weakly, so the controller's own views and timers do not keep it
// alive; GL setup comes last, after the controls are built and hidden.
void PlayerViewController::viewDidLoad() {
    mp4Writer_->setDelegate(std::static_pointer_cast<MP4WriterDelegate>(weakSelf<PlayerViewController>().lock()));
    auto v = view();
    const platform::Rect b = v->bounds();
    decoding_ = VideoDecoderQueue::create();
    decoding_->on_picture =
        platform::bindWeak(weakSelf<PlayerViewController>(),
                           [](PlayerViewController& me, const DecodedPicture& picture) { me.onPicture(picture); });
    hud_ = ui::ProgressHud::create(v);
    v->addSubview(hud_);

    // Bottom-left, 10 points in and 50 up from the bottom, kept there by the flexible top and
    // right margins.
    playButton_ = Button::create({10, b.size.height - 50, 40, 40});
    playButton_->setImage(deviceImage("RPlayLarge.png"), ControlState::Normal);
    playButton_->setImage(deviceImage("RStopLarge.png"), ControlState::Selected);
    playButton_->setAutoresizingMask(platform::ui::AutoresizingFlexibleTopMargin |
                                     platform::ui::AutoresizingFlexibleRightMargin);
    playButton_->setAccessibilityLabel("play");
    playButton_->addTarget(this, ControlEvent::TouchUpInside,
                           platform::bindWeak(weakSelf<PlayerViewController>(), &PlayerViewController::actionPlay));
    v->addSubview(playButton_);

    playbackControlBar_ = platform::ui::View::create({0, b.size.height - 34, b.size.width, 34});
    playbackControlBar_->setBackgroundColor(Color::fromWhite(1, 0.4));
    playbackControlBar_->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth |
                                             platform::ui::AutoresizingFlexibleTopMargin);
    playbackPlayButton_ = ui::HelperButton::create({4, 0, 34, 34});
    playbackPlayButton_->setImage(deviceImage("HPlay.png"), ControlState::Normal);
    playbackPlayButton_->setImage(deviceImage("HStop.png"), ControlState::Selected);
    ui::setEnlargeEdge(*playbackPlayButton_, 10);
    playbackPlayButton_->setAccessibilityLabel("playback");
    playbackPlayButton_->addTarget(
        this, ControlEvent::TouchUpInside,
        platform::bindWeak(weakSelf<PlayerViewController>(), &PlayerViewController::actionPlayback));
    playbackControlBar_->addSubview(playbackPlayButton_);
    // The slider fills the bar after the 38-point button with 4 points left at the right; max
    // keeps the width non-negative for a view narrower than 42.
    timeSlider_ = platform::ui::Slider::create({38, 4, std::max(0.0, b.size.width - 42), 26});
    timeSlider_->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth);
    // Not continuous, so ValueChanged fires once when the thumb is released and a drag restarts
    // the stream once rather than at every step.
    timeSlider_->setContinuous(false);
    timeSlider_->setMinimumTrackTintColor(Color::rgb255(77, 212, 44));
    timeSlider_->addTarget(this, ControlEvent::ValueChanged,
                           platform::bindWeak(weakSelf<PlayerViewController>(), [](PlayerViewController& me) {
                               me.actionPlaybackSeek(me.timeSlider_->value());
                           }));
    playbackControlBar_->addSubview(timeSlider_);
    v->addSubview(playbackControlBar_);

    using platform::ui::SwipeGestureRecognizer;
    // One recognizer per direction; swiped decides what each does by play type and PTZ mode.
    for (unsigned d : {platform::ui::SwipeDirectionRight, platform::ui::SwipeDirectionLeft,
                       platform::ui::SwipeDirectionUp, platform::ui::SwipeDirectionDown}) {
        auto swipe = SwipeGestureRecognizer::create(
            platform::bindWeak(weakSelf<PlayerViewController>(), [d](PlayerViewController& me) { me.swiped(d); }));
        swipe->setDirection(d);
        v->addGestureRecognizer(swipe);
    }
    auto pinch = platform::ui::PinchGestureRecognizer::create(platform::bindWeak(
        weakSelf<PlayerViewController>(), [](PlayerViewController& me, platform::ui::GestureRecognizer& g) {
            // Only the end of a pinch is acted on, so one gesture sends one zoom command.
            if (g.state() != platform::ui::GestureRecognizerState::Ended) return;
            me.pinched(static_cast<platform::ui::PinchGestureRecognizer&>(g).scale());
        }));
    v->addGestureRecognizer(pinch);

    hideControlBar();
    gl_.setupGL(glView());
}

// ---- Playing -----------------------------------------------------------------------------

void PlayerViewController::play(const std::string& host, std::uint16_t port, const platform::Bytes& requestData,
                                const Value& userData, DevicePlayType playType) {
    SF_DCHECK_ON_MAIN_THREAD();
    // view() forces the view to load, so hud_, the controls and the decoder queue exist before
    // anything below uses them.
    view();
    hostname_ = host;
    port_ = port;
    userData_ = userData;
    playType_ = playType;
    // Empty request bytes keep the previous request, so a replay without new bytes reuses the last
    // one, including any seek patch.
    if (!requestData.empty()) requestData_ = requestData;
    ptzing_ = false;
    talking_ = false;
    // readyToPlay_ lets a tap start playback and lets stop show the controls again; resetPlayer
    // clears it.
    readyToPlay_ = true;
    hideControlBar();
    resetPlaybackValue();
    if (isPlaybackPlayType(playType_)) {
        // The period comes from the user data; the seek starts at the beginning, and a missing
        // begin or end gives a length of 0, which turns off slider progress in playbackPlayed.
        beginTime_ = parseDate(userData_.get("BeginTime"), kPeriodFormat);
        endTime_ = parseDate(userData_.get("EndTime"), kPeriodFormat);
        seekTime_ = beginTime_;
        playbackSeconds_ = beginTime_ && endTime_ ? endTime_->seconds - beginTime_->seconds : 0;
    }
    playVideoInternal();
}

// Replays with the stored host and request without resetting the period or the slider, which is
// what a seek relies on.
void PlayerViewController::play() {
    if (isLivePlayType(playType_)) hideControlBar();
    playVideoInternal();
}

void PlayerViewController::playVideoInternal() {
    // Nothing happens until play(...) has supplied a host, a nonzero port and request bytes.
    if (hostname_.empty() || port_ == 0 || requestData_.empty()) return;
    view();
    // An ExpirationTime earlier than the current wall time stops here with a message; a missing or
    // unparsable one does not block playing.
    if (auto expiry = parseDate(userData_.get("ExpirationTime"), kExpirationFormat);
        expiry && expiry->seconds < platform::Clock::wallNow().seconds) {
        hud_->showMsg(kDeviceExpiredText);
        return;
    }
    toVideoDelegate([](PlayerViewControllerDelegate& d) { d.playCallback(); });
    selectControl(true);
    if (audioPlayer_) audioPlayer_->stop();
    audioPlayer_ = std::make_shared<ALPlayer>();
    // -1 marks a stream not yet connected; playConnectionDidConnect sets 0, and the disconnect
    // handler tells the two apart.
    errorCode_ = -1;
    // 1 means playing and 0 stopped; most handlers check this before acting.
    videoPlayStatus_ = 1;
    hud_->showIndeterminate();

    // Closing the old connection and then replacing connection_ makes its late callbacks fail the
    // identity check.
    if (connection_) connection_->close();
    connection_ = DevicePlayConnection::create(
        std::static_pointer_cast<DevicePlayConnectionListener>(weakSelf<PlayerViewController>().lock()));
    net::ErrorRef error;
    // On a failed start the message is shown; only when a video delegate is attached is the player
    // also stopped, the message shown again and the delegate told.
    if (!connection_->start(hostname_, port_, std::make_shared<const platform::Bytes>(requestData_), playType_,
                            &error)) {
        errorCode_ = DevicePlayError::kConnectFailed;
        hud_->showMsg(kConnectFailedText);
        if (!videoDelegate_.expired()) {
            stop(false);
            hud_->showMsg(kConnectFailedText);
            toVideoDelegate([](PlayerViewControllerDelegate& d) {
                d.errorCallback(DevicePlayError::kConnectFailed, kConnectFailedMessage);
            });
        }
    }
}

void PlayerViewController::playConnectionDidConnect(DevicePlayConnection& c) {
    // The same identity check opens each listener method, dropping events from a connection that
    // has been replaced or closed.
    if (&c != connection_.get()) return;
    errorCode_ = 0;
}

void PlayerViewController::playConnectionDidAcceptReply(DevicePlayConnection& c, const DeviceStreamReply& reply) {
    if (&c != connection_.get()) return;
    hasAudio_ = reply.hasAudio();
    setup(reply.frameRate, reply.width, reply.height);
}

// Runs on each accepted reply, resetting pacing, counters and screenshot state for the new stream.
// A frame rate below 1 is taken as 1, so divisions by it stay nonzero. The timer is made only when
// none is running, so there is one tick source.
void PlayerViewController::setup(std::int64_t frameRate, int width, int height) {
    videoFrameRate_ = frameRate < 1 ? 1 : frameRate;
    videoDefaultInterval_ = deviceDefaultInterval(videoFrameRate_);
    videoIsFirstOutput_ = true;
    videoDecodedCount_ = 0;
    released_ = 0;
    shownTimes_.clear();
    needScreenshot_ = false;
    screenshotAsked_ = false;
    videoClock_.reset(now());
    audio_.clear();
    decoding_->setup(std::uint64_t(std::max(width, 0)), std::uint64_t(height));
    mp4Writer_->setVideoFormat(width, height, int(videoFrameRate_));
    if (!timer_ || !timer_->isValid()) {
        timer_ = std::make_unique<dispatch::Timer>(
            kDevicePacingTick, true,
            platform::bindWeak(weakSelf<PlayerViewController>(), &PlayerViewController::outputNextFrame));
        timer_->start();
    }
}

void PlayerViewController::playConnectionDidReadVideo(DevicePlayConnection& c, const DevicePayload& payload,
                                                      bool keyFrame) {
    if (&c != connection_.get()) return;
    decoding_->enqueue(payload, keyFrame);
    toVideoDelegate([&](PlayerViewControllerDelegate& d) { d.newVideoFrameCallback(payload); });
    // Recording takes the compressed payload as received, in the order the connection delivers it.
    if (recording_) mp4Writer_->writeFrame(keyFrame ? 10 : 9, *payload);
}

void PlayerViewController::playConnectionDidReadAudio(DevicePlayConnection& c, const DevicePayload& payload) {
    if (&c != connection_.get()) return;
    // Audio is dropped when the reply said there is none and while talking, when the player is
    // handed to the talker.
    if (!hasAudio_ || talking_) return;
    audio_.push_back(payload);
    while (audio_.size() > kDeviceMaxAudioFrames) audio_.pop_front();
    toVideoDelegate([&](PlayerViewControllerDelegate& d) { d.newAudioFrameCallback(payload); });
}

void PlayerViewController::playConnectionDidReachEnd(DevicePlayConnection& c) {
    if (&c != connection_.get()) return;
    // Only cloud playback rewinds: the slider returns to 0 and the seek to the beginning; the
    // controls toggle unless a touches delegate takes taps.
    if (playType_ == DevicePlayType::CloudPlayback) {
        if (!touchesTakesTaps()) toggleControl();
        resetPlaybackValue();
        seekTime_ = beginTime_;
    }
    stop(false);
}

void PlayerViewController::failWith(std::int64_t code, const std::string& message, const std::string& text,
                                    bool hideControls) {
    // Kept before the stop, so the stop leaves the controls hidden.
    errorCode_ = code;
    stop(true);
    if (!text.empty()) hud_->showMsg(text);
    if (hideControls) hideControlBar();
    errorCode_ = code;
    toVideoDelegate([&](PlayerViewControllerDelegate& d) { d.errorCallback(code, message); });
}

// Refusals and bad reply headers also hide the controls. For a device reported offline, a delegate
// returning true from deviceNotOnLineCallback takes over and the HUD shows no text.
void PlayerViewController::playConnectionDidFail(DevicePlayConnection& c, const DevicePlayFailure& failure) {
    if (&c != connection_.get()) return;
    std::string text = failure.text;
    const bool refused =
        failure.kind == DevicePlayFailure::Kind::Refused || failure.kind == DevicePlayFailure::Kind::ReplyHeader;
    if (failure.kind == DevicePlayFailure::Kind::Refused && failure.code == DeviceResultCode::kOffline) {
        std::optional<bool> suppress;
        toVideoDelegate([&](PlayerViewControllerDelegate& d) { suppress = d.deviceNotOnLineCallback(); });
        if (suppress.value_or(false)) text.clear();
    }
    failWith(failure.code, "", text, refused);
}

void PlayerViewController::playConnectionDidDisconnect(DevicePlayConnection& c, const net::ErrorRef& error) {
    if (&c != connection_.get()) return;
    const DeviceDisconnectCause cause = disconnectCause(error);
    // Read before stop, which sets the status to 0.
    const bool wasPlaying = videoPlayStatus_ == 1;
    const std::int64_t before = errorCode_;
    stop(false);
    // A cause with its own text always ends with that text shown and the controls hidden.
    if (auto text = disconnectText(cause)) {
        hud_->showMsg(*text);
        hideControlBar();
        return;
    }
    // Otherwise only a peer close while playing is reported: cloud playback types show the text, a
    // stream that never connected (still -1) is marked silently, and any other type counts as a
    // broken network and tells the delegate.
    if (cause != DeviceDisconnectCause::ClosedByPeer || !wasPlaying) return;
    if (playType_ == DevicePlayType::CloudPlayback || playType_ == DevicePlayType::SharedCloudPlayback) {
        errorCode_ = DevicePlayError::kClosedByPeer;
        hud_->showMsg(kDisconnectedText);
        hideControlBar();
    } else if (before == -1) {
        errorCode_ = DevicePlayError::kClosedByPeer;
    } else {
        errorCode_ = DevicePlayError::kNetworkBroken;
        hud_->showMsg(kDisconnectedText);
        hideControlBar();
        toVideoDelegate([](PlayerViewControllerDelegate& d) {
            d.errorCallback(DevicePlayError::kNetworkBroken, kNetworkBrokenMessage);
        });
    }
}

// The status drops to 0 first, so onPicture and outputNextFrame ignore anything still in flight.
// With clear, the view is blanked and the HUD hidden; without it the last picture and any message
// stay. An open recording is closed after delegates hear stopCallback.
void PlayerViewController::stop(bool clear) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (decoding_) decoding_->stop();
    videoPlayStatus_ = 0;
    if (connection_) {
        connection_->close();
        connection_.reset();
    }
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    cancelControlHide();
    ptzing_ = false;
    if (talking_) talkControl(false);
    if (audioPlayer_) {
        audioPlayer_->stop();
        audioPlayer_.reset();
    }
    if (clear) {
        gl_.clearDisplay();
        if (hud_) hud_->hide(false);
    }
    selectControl(false);
    // Controls come back only when no touches delegate takes taps and the player has not been
    // reset.
    if (!touchesTakesTaps() && readyToPlay_) showControlOfType(true);
    toVideoDelegate([](PlayerViewControllerDelegate& d) { d.stopCallback(); });
    if (recording_) callRecord(false);
}

// Changes which controls apply without touching the stream; showControlOfType(false) hides both
// the play button and the bar.
void PlayerViewController::setPlayType(DevicePlayType type) {
    playType_ = type;
    if (hud_) hud_->hide(false);
    showControlOfType(false);
}

// From here, taps no longer start playback and stop no longer shows controls, until play(...) sets
// readyToPlay_ again.
void PlayerViewController::resetPlayer() {
    readyToPlay_ = false;
    if (hud_) hud_->hide(false);
    hideControlBar();
}

// ---- Pacing ------------------------------------------------------------------------------

bool PlayerViewController::soundOn() const { return hasAudio_ && !mute_ && !ptzing_ && !talking_; }

// Runs on each pacing tick. The first picture waits for a decoded frame, is shown at once, resets
// both clocks and starts audio with one queued frame; later a picture is released each time the
// video clock has advanced by an interval computed from queue depth, type, rate, sound and PTZ.
void PlayerViewController::outputNextFrame() {
    if (videoPlayStatus_ != 1) return;
    const double t = now();
    const std::size_t n = decoding_->count();
    if (videoIsFirstOutput_) {
        if (n == 0) return;
        hud_->hide(false);
        if (!touchesTakesTaps()) {
            showControlOfType(true);
            hideControlBarDelay();
        }
        videoIsFirstOutput_ = false;
        videoClock_.reset(t);
        outputVideoFrame();
        if (soundOn() && audioPlayer_) {
            audioClock_.reset(t);
            audioPlayer_->play();
            if (!audio_.empty()) {
                audioPlayer_->playFrameData(*audio_.front());
                audio_.pop_front();
            }
        }
        return;
    }
    const double interval =
        devicePacingInterval(videoDefaultInterval_, playType_, n, videoFrameRate_, soundOn(), ptzing_);
    if (videoClock_.take(t, interval)) outputVideoFrame();

    // When deviceAudioLead finds audio ahead of the video by more than 1, frames are dropped from
    // the deque instead of played; the player's buffer is refreshed only if the deque had been
    // empty while it still held queued data.
    if (!hasAudio_ || talking_ || !audioPlayer_) return;
    const double lead = deviceAudioLead(audioPlayer_->queuedCount(), audio_.size(), n, videoFrameRate_);
    if (lead > 1) {
        const bool wasEmpty = audio_.empty();
        for (std::size_t k = deviceAudioFramesToDrop(lead); k > 0 && !audio_.empty(); --k) audio_.pop_front();
        if (soundOn() && audioPlayer_->queuedCount() > 0 && wasEmpty) audioPlayer_->updateQueueBuffer();
        return;
    }
    // Otherwise one audio frame per kDeviceAudioFrameSeconds: played while there is video, the
    // player paused when the video queue is empty, and frames discarded while sound is off, so
    // audio does not pile up during mute or PTZ.
    if (!audioClock_.take(t, kDeviceAudioFrameSeconds)) return;
    if (soundOn()) {
        if (n > 0) {
            audioPlayer_->play();
            if (!audio_.empty()) {
                audioPlayer_->playFrameData(*audio_.front());
                audio_.pop_front();
            } else {
                audioPlayer_->playFrameData();
            }
        } else {
            audioPlayer_->pause();
        }
    } else if (!audio_.empty()) {
        audio_.pop_front();
    }
}

// released_ counts pictures let out here, while videoDecodedCount_ counts those reaching
// onPicture. The automatic screenshot is asked for at most once per stream, as screenshotAsked_ is
// cleared only in setup.
void PlayerViewController::outputVideoFrame() {
    if (decoding_->count() == 0) return;
    ++released_;
    decoding_->render();
    if (automaticScreenshotDue(playType_, videoDecodedCount_, screenshotAsked_)) {
        screenshotAsked_ = true;
        needScreenshot_ = true;
    }
}

// A pending screenshot stays pending until a delegate takes an image, so a missing image or a
// refusing delegate retries on the next picture. Every 20th picture of a playback type moves the
// slider.
void PlayerViewController::onPicture(const DecodedPicture& picture) {
    if (videoPlayStatus_ != 1) return;
    gl_.updateTextures(decoding_->decoder().convertFrameToYUV(picture));
    ++videoDecodedCount_;
    shownTimes_.push_back(now());
    if (shownTimes_.size() > kShownTimesKept) shownTimes_.pop_front();
    if (needScreenshot_) {
        const auto image = decoding_->decoder().decodeFrameToImage(picture);
        const auto channel = userData_.get("ChannelID");
        // A missing ChannelID is reported as 0.
        const std::uint64_t id = channel.isNil() ? 0 : channel.uint64Value();
        bool taken = false;
        if (image) toVideoDelegate([&](PlayerViewControllerDelegate& d) { taken = d.screenshotCallback(id, image); });
        if (taken) needScreenshot_ = false;
    }
    if (isPlaybackPlayType(playType_) && videoDecodedCount_ % 20 == 0) playbackPlayed();
}

// ---- Recorded periods --------------------------------------------------------------------

void PlayerViewController::playbackPlayed() {
    // Progress = (seek offset from the begin + seconds played since the restart) / period length.
    // Example: a 600-second period sought to 120 s in, 250 pictures at 25 fps: (120 + 10) / 600 ≈
    // 0.217. Reaching 1 stops, rewinds and puts the slider at 0.
    if (!beginTime_ || !seekTime_ || playbackSeconds_ <= 0) return;
    const double played = double(videoDecodedCount_ / videoFrameRate_);
    const float p = float((seekTime_->seconds - beginTime_->seconds + played) / playbackSeconds_);
    if (p >= 1) {
        stop(false);
        seekTime_ = beginTime_;
        timeSlider_->setValue(0);
        if (auto d = touchesDelegate_.lock()) d->timeSliderCallback(0);
        return;
    }
    timeSlider_->setValue(p);
    if (auto d = touchesDelegate_.lock()) d->timeSliderCallback(p);
}

void PlayerViewController::resetPlaybackValue() {
    if (!isPlaybackPlayType(playType_)) return;
    if (timeSlider_) timeSlider_->setValue(0);
    if (auto d = touchesDelegate_.lock()) d->timeSliderCallback(0);
}

// Below 1, seeks to begin + value × length, patches the request bytes with that time and restarts,
// keeping the last picture: 0.25 of a 600-second period from 10:00:00 asks for 10:02:30. At 1
// (slider at the end), rewinds to the begin, clears the view and shows the controls.
void PlayerViewController::actionPlaybackSeek(double value) {
    if (!beginTime_) return;
    const auto& formatter = platform::text::DateFormatter::shared(kPeriodFormat);
    if (value < 1) {
        seekTime_ = platform::Date{beginTime_->seconds + value * playbackSeconds_};
        patchSeekTime(requestData_, playType_, formatter.format(*seekTime_));
        stop(false);
        play();
        return;
    }
    showControlOfType(true);
    resetPlaybackValue();
    seekTime_ = beginTime_;
    patchSeekTime(requestData_, playType_, formatter.format(*beginTime_));
    stop(true);
    play();
}

// ---- Controls ----------------------------------------------------------------------------

bool PlayerViewController::touchesTakesTaps() const {
    // Only a touches delegate can take taps; asking it would take the tap.
    return !touchesDelegate_.expired();
}

// Marks the button of the current type; playbackPlayButton_ is built together with playButton_, so
// one check covers both.
void PlayerViewController::selectControl(bool selected) {
    if (!playButton_) return;
    if (isLivePlayType(playType_))
        playButton_->setSelected(selected);
    else
        playbackPlayButton_->setSelected(selected);
}

void PlayerViewController::showControlOfType(bool show) { resetPlayerUI(show); }

// An errorCode_ of 1 or more hides both controls whatever show says; at -1 or 0 only the control
// matching the type follows show.
void PlayerViewController::resetPlayerUI(bool show) {
    cancelControlHide();
    if (!playButton_) return;
    const bool live = isLivePlayType(playType_);
    if (errorCode_ >= 1) {
        playButton_->setHidden(true);
        playbackControlBar_->setHidden(true);
        return;
    }
    playButton_->setHidden(!(live && show));
    playbackControlBar_->setHidden(!(!live && show));
}

void PlayerViewController::toggleControl() {
    if (!playButton_) return;
    const bool shown = isLivePlayType(playType_) ? !playButton_->isHidden() : !playbackControlBar_->isHidden();
    resetPlayerUI(!shown);
}

void PlayerViewController::hideControlBar() {
    cancelControlHide();
    if (!playButton_) return;
    playButton_->setHidden(true);
    playbackControlBar_->setHidden(true);
}

// A new hide timer cancels any earlier one, so only the latest request hides the controls after
// kControlHideDelay.
void PlayerViewController::hideControlBarDelay() {
    cancelControlHide();
    hideTimer_ = std::make_unique<dispatch::Timer>(
        kControlHideDelay, false,
        platform::bindWeak(weakSelf<PlayerViewController>(), &PlayerViewController::hideControlBar));
    hideTimer_->start();
}

void PlayerViewController::cancelControlHide() {
    if (hideTimer_) {
        hideTimer_->cancel();
        hideTimer_.reset();
    }
}

// A tap restarts a stopped stream; while playing it is ignored in PTZ mode, then offered to the
// touches delegate, which returns true to take it, and otherwise toggles the controls.
void PlayerViewController::touchesBegan(const platform::ui::TouchSet&, const platform::ui::Event&) {
    if (!readyToPlay_) return;
    if (videoPlayStatus_ == 0) {
        playVideoInternal();
        return;
    }
    if (ptzing_) return;
    if (auto d = touchesDelegate_.lock(); d && d->touchesBeganCallback()) return;
    toggleControl();
}

// Toggles: a stopped stream restarts with the stored request, a playing one stops and keeps its
// last picture.
void PlayerViewController::actionPlay() {
    if (videoPlayStatus_ == 0) {
        playVideoInternal();
        return;
    }
    stop(false);
    if (recording_) callRecord(false);
}

// Only live streams react. In PTZ mode each direction becomes a camera command, with Up as the
// fallback; otherwise right calls playPreviousCallback, left playNextCallback, and vertical swipes
// do nothing.
void PlayerViewController::swiped(unsigned direction) {
    if (playType_ != DevicePlayType::Live) return;
    if (ptzing_) {
        DevicePtzCommand c = DevicePtzCommand::Up;
        if (direction == platform::ui::SwipeDirectionDown)
            c = DevicePtzCommand::Down;
        else if (direction == platform::ui::SwipeDirectionLeft)
            c = DevicePtzCommand::Left;
        else if (direction == platform::ui::SwipeDirectionRight)
            c = DevicePtzCommand::Right;
        ptzControl(int(c));
        return;
    }
    if (direction == platform::ui::SwipeDirectionRight)
        toVideoDelegate([](PlayerViewControllerDelegate& d) { d.playPreviousCallback(); });
    else if (direction == platform::ui::SwipeDirectionLeft)
        toVideoDelegate([](PlayerViewControllerDelegate& d) { d.playNextCallback(); });
}

void PlayerViewController::pinched(double scale) {
    if (playType_ != DevicePlayType::Live || !ptzing_) return;
    // A scale above 1 zooms in; anything else zooms out.
    ptzControl(int(scale > 1 ? DevicePtzCommand::ZoomIn : DevicePtzCommand::ZoomOut));
}

// The controls are hidden even when the mode cannot change; entering PTZ stops the audio player,
// and soundOn stays false while ptzing_ holds.
void PlayerViewController::callPTZ(bool ptz) {
    if (ptz == ptzing_) return;
    hideControlBar();
    if (playType_ != DevicePlayType::Live || videoPlayStatus_ != 1) return;
    ptzing_ = ptz;
    if (ptz && audioPlayer_) audioPlayer_->stop();
}

void PlayerViewController::ptzControl(int command) {
    if (playType_ != DevicePlayType::Live || videoPlayStatus_ != 1) return;
    // Commands below kDeviceFreePtzCommand need PTZ mode; the rest may be sent without it. The
    // request's result and errors are ignored.
    if (command < kDeviceFreePtzCommand && !ptzing_) return;
    const auto url =
        ptzUrl(hostname_, port_, app::intForKey(userData_, "DeviceID"), app::intForKey(userData_, "ChannelPort"),
               command, app::stringForKey(userData_, "Code"), app::stringForKey(userData_, "ACode"));
    if (!url) return;
    app::CommonHelper::getJSON(
        *url, kPtzTimeout, [](const Value&) {}, [](const app::RequestError&) {});
}

// Unmuting sets the shared audio session to playback; muting only stops pacing from playing audio,
// through soundOn.
void PlayerViewController::callMute(bool mute) {
    mute_ = mute;
    if (!mute)
        platform::media::AudioSession::sharedInstance().setCategory(platform::media::AudioSessionCategory::Playback);
}

void PlayerViewController::screenshot() { needScreenshot_ = true; }

void PlayerViewController::showTintMsg(const std::string& text) {
    view();
    hud_->showMsg(text);
}

void PlayerViewController::callRecord(bool record) {
    if (record == recording_) return;
    if (record) {
        // Recording starts only while playing, and recording_ follows beginWrite's result.
        if (videoPlayStatus_ != 1) return;
        recording_ = mp4Writer_->beginWrite();
        return;
    }
    recording_ = false;
    // A close that wrote nothing still saves, which reports the recording as
    // too short; a close whose write failed has reported that already.
    recordWriteFailed_ = false;
    // errorCallback may set the flag during endWrite; saveVideo runs when endWrite succeeds or
    // when no write error was reported.
    if (mp4Writer_->endWrite() || !recordWriteFailed_) mp4Writer_->saveVideo();
}

void PlayerViewController::beginWriteCallback(const std::string& text) {
    if (hud_) hud_->showMsgThenHide(text);
}

void PlayerViewController::saveVideoCallback(const std::string& text) {
    if (hud_) hud_->showMsgThenHide(text);
}

// A writer failure ends recording and sets the flag that keeps callRecord from saving; the stream
// itself keeps playing.
void PlayerViewController::errorCallback(std::int64_t, const std::string& message) {
    recording_ = false;
    recordWriteFailed_ = true;
    if (hud_) hud_->showMsgThenHide(message);
}

// ---- Talk --------------------------------------------------------------------------------

void PlayerViewController::callTalk(bool talk) {
    // Talk changes only on a live stream that is playing, and only when the requested state
    // differs.
    if (talk == talking_ || playType_ != DevicePlayType::Live || videoPlayStatus_ != 1) return;
    talking_ = talk;
    talkControl(talk);
}

// Ending goes through recordStoped, which clears talking_ and tells the delegate, then stops the
// talker. Starting makes the talker once and hands it the current audio player, creating one if
// stop released it.
void PlayerViewController::talkControl(bool talk) {
    if (!talk) {
        recordStoped();
        if (talker_) talker_->stopRecord();
        return;
    }
    // The device's answer must be heard.
    auto& music = platform::media::MusicPlayerController::applicationMusicPlayer();
    if (music.volume() == 0) music.setVolume(0.5);
    if (!talker_)
        talker_ = Talker::create(std::static_pointer_cast<TalkerDelegate>(weakSelf<PlayerViewController>().lock()));
    if (!audioPlayer_) audioPlayer_ = std::make_shared<ALPlayer>();
    talker_->setAudioPlayer(audioPlayer_);
    talker_->setCaptureSource(talkSource_);
    talker_->startRecord(hostname_, port_, app::intForKey(userData_, "DeviceID"), app::stringForKey(userData_, "Code"),
                         app::stringForKey(userData_, "ACode"));
    toVideoDelegate([](PlayerViewControllerDelegate& d) { d.talkStartedCallback(); });
}

void PlayerViewController::recordStarting() { hud_->showIndeterminateWithMsg(kTalkRequestingText); }

void PlayerViewController::recordConnected() { hud_->showMsgThenHide(kTalkConnectedText); }

void PlayerViewController::recordStoped() {
    talking_ = false;
    hud_->showMsgThenHide(kTalkStoppedText);
    toVideoDelegate([](PlayerViewControllerDelegate& d) { d.talkStopedCallback(); });
}

void PlayerViewController::recordError(std::int64_t code) {
    // Talk ends first, so the error text replaces its stopped message; it stays while the stream
    // is stopped and is passed to hideMsgDelay2 while playing.
    talkControl(false);
    hud_->showMsg(talkResultText(code));
    if (videoPlayStatus_ == 1) hud_->hideMsgDelay2();
}

}  // namespace devices
