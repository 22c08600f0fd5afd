/*
 * Implements the movie player controller and its views. play() opens a media::MovieDecoder if none
 * is open, and then a main-queue timer and the decoder's progress callbacks both drive tick().
 * tick() shows the picture due at the current movie time, detects stalls and the end, and
 * finishes. Movie time is a held position plus the monotonic clock's seconds since runningSince_,
 * so pausing, stalling and finishing fold the elapsed time into position_. Each asynchronous
 * callback carries generation_ and is ignored once closeDecoder() has bumped it. The view is built
 * on first access and laid out from the controller's state.
 */
#include "platform/ui/MoviePlayerController.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MovieDecoder.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

constexpr double kTickInterval = 1.0 / 30;
// How far the clock may run past the last picture, with nothing decoded, before
// the player holds its clock and waits (a slow network).
constexpr double kStallSlack = 0.1;
constexpr double kFullscreenBarHeight = 44;
constexpr double kEmbeddedBarHeight = 30;

// For a pure rotation b is the sine of the angle, so 90° gives 1 (a quarter turn) and 180° gives 0
// (not one).
bool isQuarterTurn(const AffineTransform& t) { return std::abs(t.b) > 0.5; }

std::string clockText(double seconds) {
    // Fractions are dropped, and NaN, infinities and negatives show 00:00. For example, 125.9
    // floors to 125 and gives "02:05". Minutes never roll into hours, so 3725 s shows as "62:05".
    long s = std::isfinite(seconds) && seconds > 0 ? std::lround(std::floor(seconds)) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    return text;
}

// Lays out the picture and the bar in whatever size the player's view is given.
class MoviePlayerView : public View {
public:
    // The layout function captures a raw controller pointer, which is why the controller's
    // destructor clears it.
    explicit MoviePlayerView(std::function<void()> layout) : layout_(std::move(layout)) {}
    // The view may outlive its controller (a caller keeps it): it then lays out nothing.
    void forgetLayout() { layout_ = nullptr; }
    void layoutSubviews() override {
        if (layout_) layout_();
    }
    const char* className() const override { return "MoviePlayerView"; }

private:
    std::function<void()> layout_;
};

}  // namespace

MovieVideoView::MovieVideoView(Rect frame) : ImageView(frame) {
    setTag(kTag);
    setContentMode(ContentMode::ScaleAspectFit);
    setBackgroundColor(Color::black());
    setUserInteractionEnabled(false);
}

void MovieVideoView::setFrame(const Rect& frame) {
    // Turned a quarter, the picture fills the frame with its sides swapped.
    if (!transform().isIdentity()) {
        bool quarter = isQuarterTurn(transform());
        setBounds(
            {0, 0, quarter ? frame.size.height : frame.size.width, quarter ? frame.size.width : frame.size.height});
        setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
        return;
    }
    ImageView::setFrame(frame);
}

MoviePlayerController::MoviePlayerController(std::string contentURL) : contentURL_(std::move(contentURL)) {}

MoviePlayerController::~MoviePlayerController() {
    // Cleared first so that a view someone else still holds never calls layoutControls on a
    // destroyed controller.
    if (view_) static_cast<MoviePlayerView*>(view_.get())->forgetLayout();
    timer_.reset();
    decoder_.reset();
}

void MoviePlayerController::setContentURL(std::string url) {
    // Setting the same URL does nothing, so it does not stop a movie that is playing.
    if (url == contentURL_) return;
    // stop() closes the old decoder and bumps generation_, so late callbacks from the old movie
    // are dropped. Duration, size and load state described that movie and are reset.
    stop();
    contentURL_ = std::move(url);
    duration_ = 0;
    naturalSize_ = {};
    setLoadState(MovieLoadStateUnknown);
}

void MoviePlayerController::setControlStyle(MovieControlStyle style) {
    controlStyle_ = style;
    // Before the view exists, only the style is stored; buildView() lays out with it later.
    if (view_) {
        layoutControls();
        view_->setNeedsLayout();
    }
}

// ---- The view ------------------------------------------------------------------------

const std::shared_ptr<View>& MoviePlayerController::view() {
    // Every accessor below goes through view() first, so the subviews they return always exist.
    if (!view_) buildView();
    return view_;
}

const std::shared_ptr<MovieVideoView>& MoviePlayerController::videoView() {
    view();
    return videoView_;
}

const std::shared_ptr<View>& MoviePlayerController::controlBar() {
    view();
    return controlBar_;
}

const std::shared_ptr<Button>& MoviePlayerController::doneButton() {
    view();
    return doneButton_;
}

const std::shared_ptr<Button>& MoviePlayerController::playPauseButton() {
    view();
    return playPauseButton_;
}

const std::shared_ptr<Label>& MoviePlayerController::timeLabel() {
    view();
    return timeLabel_;
}

void MoviePlayerController::buildView() {
    // The button targets go through this weak pointer, so the buttons do not keep the controller
    // alive. The layout closure uses raw this instead, and the destructor clears it.
    std::weak_ptr<MoviePlayerController> weak = weak_from_this();
    view_ = std::make_shared<MoviePlayerView>([this] { layoutControls(); });
    // Starts at 320×240 until the host gives it a frame; the flexible mask then makes it follow
    // its superview.
    view_->setFrame({0, 0, 320, 240});
    view_->setBackgroundColor(Color::black());
    view_->setClipsToBounds(true);
    view_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);

    videoView_ = std::make_shared<MovieVideoView>(view_->bounds());
    view_->addSubview(videoView_);

    controlBar_ = View::create();
    controlBar_->setBackgroundColor(Color::fromWhite(0, 0.6));
    view_->addSubview(controlBar_);

    doneButton_ = Button::create();
    doneButton_->setTitle("完成");
    doneButton_->setTitleColor(Color::white());
    doneButton_->setFont(Font::boldSystemFont(15));
    auto done = [](MoviePlayerController& self) { self.finish(MovieFinishReason::UserExited); };
    doneButton_->addTarget(this, ControlEvent::TouchUpInside, bindWeak(weak, done));
    controlBar_->addSubview(doneButton_);

    playPauseButton_ = Button::create();
    playPauseButton_->setTitleColor(Color::white());
    playPauseButton_->setFont(Font::systemFont(14));
    // Only Playing pauses; Stopped, Paused and Interrupted all call play().
    auto playOrPause = [](MoviePlayerController& self) {
        if (self.playbackState_ == MoviePlaybackState::Playing)
            self.pause();
        else
            self.play();
    };
    playPauseButton_->addTarget(this, ControlEvent::TouchUpInside, bindWeak(weak, playOrPause));
    controlBar_->addSubview(playPauseButton_);

    timeLabel_ = Label::create();
    timeLabel_->setTextColor(Color::white());
    timeLabel_->setFont(Font::systemFont(12));
    timeLabel_->setBackgroundColor(Color::clear());
    controlBar_->addSubview(timeLabel_);

    // The label shows "00:00 / duration" before the first layout.
    updateTimeLabel();
    layoutControls();
}

void MoviePlayerController::layoutControls() {
    // Called from the view's layoutSubviews and from setControlStyle. The video always fills the
    // whole view, and the bar is placed by style.
    if (!view_) return;
    const Rect b = view_->bounds();
    videoView_->setFrame({0, 0, b.size.width, b.size.height});
    // Set here as well as in setPlaybackState, because the state may have changed before the
    // button existed.
    playPauseButton_->setTitle(playbackState_ == MoviePlaybackState::Playing ? "暂停" : "播放");
    switch (controlStyle_) {
        case MovieControlStyle::None:
            controlBar_->setHidden(true);
            break;
        case MovieControlStyle::Embedded:
            controlBar_->setHidden(false);
            // Embedded puts a 30-point bar at the bottom with no done button. A 320-wide view
            // gives a label 260 wide starting at x=52, right-aligned.
            controlBar_->setFrame({0, b.size.height - kEmbeddedBarHeight, b.size.width, kEmbeddedBarHeight});
            doneButton_->setHidden(true);
            playPauseButton_->setFrame({4, 0, 44, kEmbeddedBarHeight});
            timeLabel_->setTextAlignment(TextAlignment::Right);
            timeLabel_->setFrame({52, 0, std::max(0.0, b.size.width - 60), kEmbeddedBarHeight});
            break;
        case MovieControlStyle::Fullscreen:
            controlBar_->setHidden(false);
            // Fullscreen puts a 44-point bar across the top. At 320 wide, play/pause sits at x=264
            // and the centred label spans 200 points from x=60. The max(0, …) calls keep widths
            // non-negative in tiny views.
            controlBar_->setFrame({0, 0, b.size.width, kFullscreenBarHeight});
            doneButton_->setHidden(false);
            doneButton_->setFrame({6, 7, 50, 30});
            playPauseButton_->setFrame({std::max(0.0, b.size.width - 56), 7, 50, 30});
            timeLabel_->setTextAlignment(TextAlignment::Center);
            timeLabel_->setFrame({60, 0, std::max(0.0, b.size.width - 120), kFullscreenBarHeight});
            break;
    }
}

void MoviePlayerController::updateTimeLabel() {
    if (!timeLabel_) return;
    timeLabel_->setText(clockText(currentPlaybackTime()) + " / " + clockText(duration_));
}

// ---- Playing -------------------------------------------------------------------------

double MoviePlayerController::currentPlaybackTime() const {
    // A negative runningSince_ means the clock is held, so the stored position is the whole
    // answer.
    if (runningSince_ < 0) return position_;
    // For example, position_ 12 with runningSince_ 100.0 and a clock reading of 103.5 gives 15.5.
    // The max keeps the time from going backwards.
    return position_ + std::max(0.0, Clock::monotonicNow() - runningSince_);
}

void MoviePlayerController::startClock() {
    // Records a start only when the clock is held, so a second call loses no elapsed time.
    if (runningSince_ < 0) runningSince_ = Clock::monotonicNow();
}

void MoviePlayerController::freezeClock() {
    // Reads the time before marking the clock held. In the other order, currentPlaybackTime would
    // return the old position and the elapsed seconds would be lost.
    position_ = currentPlaybackTime();
    runningSince_ = -1;
}

bool MoviePlayerController::isPreparedToPlay() const { return decoder_ && ready_; }

void MoviePlayerController::prepareToPlay() {
    // Does nothing while a decoder is open. A new open needs stop(), finish() or a URL change
    // first, and each of those closes the decoder.
    if (decoder_) return;
    error_.reset();
    // Each fresh open starts from zero, so play() after the end or a stop begins at the start.
    position_ = 0;
    runningSince_ = -1;
    stalled_ = false;
    shownFrameTime_ = -1;
    platform::Error e;
    decoder_ = media::MovieDecoder::create(contentURL_, &e);
    if (!decoder_) {
        error_ = e;
        // Told like any other failure, after the caller has finished its call.
        const std::uint64_t gen = ++generation_;
        dispatch::mainQueue()->async(bindWeak(weak_from_this(), [gen](MoviePlayerController& self) {
            if (self.generation_ == gen) self.finish(MovieFinishReason::PlaybackError);
        }));
        return;
    }
    const std::uint64_t gen = ++generation_;
    std::weak_ptr<MoviePlayerController> weak = weak_from_this();
    // The flag is shared by progress callbacks from the decoder's side (hence atomic) and the
    // block posted to the main queue. exchange(true) lets only the first arrival post. The block
    // clears the flag before ticking, so an arrival after that posts again.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    decoder_->setProgressHandler([weak, gen, pending] {
        // Many arrivals, one look on the main queue.
        if (pending->exchange(true)) return;
        dispatch::mainQueue()->async([weak, gen, pending] {
            *pending = false;
            auto self = weak.lock();
            if (self && self->generation_ == gen) self->decoderProgress();
        });
    });
    decoder_->open(bindWeak(weak, [gen](MoviePlayerController& self, const platform::Error* error) {
        if (self.generation_ == gen) self.opened(error);
    }));
}

void MoviePlayerController::opened(const platform::Error* error) {
    // A failed open finishes with PlaybackError. It keeps the decoder's error for the finish
    // notification.
    if (error) {
        error_ = *error;
        finish(MovieFinishReason::PlaybackError);
        return;
    }
    ready_ = true;
    const media::MovieInfo info = decoder_->info();
    naturalSize_ = {double(info.width), double(info.height)};
    setLoadState(MovieLoadStatePlayable | MovieLoadStatePlaythroughOK);
    // The duration is published and announced only when it is positive.
    if (info.duration > 0) {
        duration_ = info.duration;
        updateTimeLabel();
        NotificationCenter::defaultCenter().post(kMovieDurationAvailableNotification, {}, {}, this);
    }
    // Observers of the notifications above may have stopped or paused the player, so the decoder
    // and the state are checked again. The clock, sound and timer are started here only when
    // play() asked for them while the movie was opening.
    if (!decoder_ || playbackState_ != MoviePlaybackState::Playing) return;
    startClock();
    decoder_->startAudio();
    if (timer_) timer_->start();
    tick();
}

void MoviePlayerController::play() {
    if (playbackState_ == MoviePlaybackState::Playing) return;
    const bool fresh = !decoder_;
    if (fresh) prepareToPlay();
    // A synchronous open failure leaves no decoder. The state stays unchanged, and the failure
    // arrives later through the posted finish.
    if (!decoder_) return;
    timer_ = std::make_unique<dispatch::Timer>(kTickInterval, true,
                                               bindWeak(weak_from_this(), &MoviePlayerController::tick));
    // The state becomes Playing before the readiness check, which is how opened() knows playback
    // was requested.
    setPlaybackState(MoviePlaybackState::Playing);
    if (!decoder_ || !ready_) return;  // opened() carries on
    // While stalled the clock stays held; tick() restarts it once pictures arrive.
    if (!stalled_) startClock();
    decoder_->startAudio();
    timer_->start();
    tick();
}

void MoviePlayerController::pause() {
    if (playbackState_ != MoviePlaybackState::Playing) return;
    // Freezes before dropping the timer, so the paused time is the time at the moment of the call.
    freezeClock();
    timer_.reset();
    if (decoder_) decoder_->pauseAudio();
    setPlaybackState(MoviePlaybackState::Paused);
}

void MoviePlayerController::closeDecoder() {
    // Bumping generation_ makes every pending opening, progress or failure block from this decoder
    // stale.
    ++generation_;
    ready_ = false;
    timer_.reset();
    if (decoder_) {
        decoder_->stopAudio();
        decoder_.reset();
    }
    stalled_ = false;
}

void MoviePlayerController::stop() {
    // Unlike finish(), this posts no finish notification. It posts only the playback-state change,
    // and only if the state was not already Stopped.
    closeDecoder();
    position_ = 0;
    runningSince_ = -1;
    shownFrameTime_ = -1;
    updateTimeLabel();
    setPlaybackState(MoviePlaybackState::Stopped);
}

void MoviePlayerController::decoderProgress() { tick(); }

void MoviePlayerController::tick() {
    // Pictures may be decoded before the opening is told here: they wait for it.
    if (!decoder_ || !ready_ || playbackState_ != MoviePlaybackState::Playing) return;
    // One reading serves both the picture choice and the stall test.
    const double t = currentPlaybackTime();
    if (auto frame = decoder_->takeFrame(t)) {
        // Ensures videoView_ exists even if nobody has asked for the view yet.
        view();
        videoView_->setImage(std::move(frame->image));
        shownFrameTime_ = frame->time;
    }
    const bool finished = decoder_->isFinished();
    const bool hasVideo = decoder_->info().hasVideo;
    // A stalled player resumes once any frame is queued or decoding has finished. A running one
    // stalls when a video movie has nothing queued and the clock is over kStallSlack past the last
    // picture. For example, a last picture at 4.0 s with t = 4.15 s and an empty queue stalls.
    if (stalled_) {
        if (decoder_->queuedFrameCount() > 0 || finished) {
            stalled_ = false;
            startClock();
            setLoadState(MovieLoadStatePlayable | MovieLoadStatePlaythroughOK);
            // Observers of the load-state notification may have stopped the player.
            if (!decoder_) return;
        }
    } else if (hasVideo && !finished && decoder_->queuedFrameCount() == 0 && t > shownFrameTime_ + kStallSlack) {
        freezeClock();
        stalled_ = true;
        setLoadState(MovieLoadStatePlayable | MovieLoadStateStalled);
        // Returns with the clock held, so the label keeps the time at which the stall began.
        return;
    }
    updateTimeLabel();
    // The error and end checks apply only once the decoder reports it has finished.
    if (!decoder_ || !finished) return;
    if (decoder_->error()) {
        error_ = decoder_->error();
        finish(MovieFinishReason::PlaybackError);
        return;
    }
    const double end = decoder_->endTime();
    // When the clock passes the end time, position_ is set to exactly that time, so the label
    // shows the end rather than the overshoot.
    if (currentPlaybackTime() >= end) {
        freezeClock();
        position_ = end;
        finish(MovieFinishReason::PlaybackEnded);
    }
}

void MoviePlayerController::setPlaybackState(MoviePlaybackState s) {
    // Notifies only on a real change; repeating the current state is silent.
    if (s == playbackState_) return;
    playbackState_ = s;
    if (playPauseButton_) playPauseButton_->setTitle(s == MoviePlaybackState::Playing ? "暂停" : "播放");
    NotificationCenter::defaultCenter().post(kMoviePlayerPlaybackStateDidChangeNotification, {}, {}, this);
}

void MoviePlayerController::setLoadState(unsigned s) {
    if (s == loadState_) return;
    loadState_ = s;
    NotificationCenter::defaultCenter().post(kMoviePlayerLoadStateDidChangeNotification, {}, {}, this);
}

void MoviePlayerController::finish(MovieFinishReason reason) {
    // Observers may let go of the player; it stays alive to the end of this.
    auto keep = weak_from_this().lock();
    // Freezing first keeps the reached time for ended and error finishes.
    freezeClock();
    closeDecoder();
    // Only "完成" rewinds. After the end or an error, the final time stays shown.
    if (reason == MovieFinishReason::UserExited) {
        position_ = 0;
        shownFrameTime_ = -1;
    }
    updateTimeLabel();
    setPlaybackState(MoviePlaybackState::Stopped);
    Value info = Value::dictionary({{kMoviePlayerPlaybackDidFinishReasonUserInfoKey, Value(int(reason))}});
    if (reason == MovieFinishReason::PlaybackError && error_) info.set("error", error_->text());
    NotificationCenter::defaultCenter().post(kMoviePlayerPlaybackDidFinishNotification, {}, info, this);
    // onFinish runs after the notification has gone to every observer, and onDone runs after
    // onFinish.
    if (onFinish) onFinish(reason);
    if (reason == MovieFinishReason::UserExited && onDone) onDone();
}

}  // namespace platform::ui
