/*
 * Records video from a capture source into a temporary movie file and hands the finished clip to a
 * delegate. viewDidLoad builds the preview, elapsed-time label, cancel and record/stop buttons and
 * a hidden error label, and opens the camera. startRecording creates a MovieFileRecorder and
 * starts a one-second timer that updates the label and stops a real-time recording at its limit.
 * The recorder's completion is posted to the main queue and routed to recordingEnded, which resets
 * the buttons and, unless the clip was discarded, passes a copy to the delegate. The recording_,
 * discard_ and generation_ fields tie these steps together across the asynchronous stop.
 */
#include "ui/AVFileRecorderStandInViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/MovieFileRecorder.h"
#include "platform/media/VideoCaptureSource.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/VideoInfo.h"

namespace ui {

using namespace platform::ui;
namespace media = platform::media;

AVFileRecorderStandInViewController::AVFileRecorderStandInViewController() = default;

AVFileRecorderStandInViewController::~AVFileRecorderStandInViewController() {
    // Ends any recording the recorder still holds when the controller is destroyed.
    if (recorder_) recorder_->stopRecording();
}

void AVFileRecorderStandInViewController::loadView() {
    auto v = View::create({0, 0, 320, 568});
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    v->setBackgroundColor(Color::black());
    setView(v);
}

void AVFileRecorderStandInViewController::viewDidLoad() {
    const Size size = view()->bounds().size;
    preview_ = ImageView::create({0, 0, size.width, size.height});
    preview_->setContentMode(ContentMode::ScaleAspectFill);
    preview_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    preview_->setClipsToBounds(true);
    view()->addSubview(preview_);

    timeLabel_ = Label::create({size.width / 2 - 50, 20, 100, 24});
    timeLabel_->setTextAlignment(TextAlignment::Center);
    timeLabel_->setTextColor(Color::white());
    timeLabel_->setFont(Font::systemFont(16));
    timeLabel_->setText(videoDurationText(0));
    timeLabel_->setBackgroundColor(Color::fromWhite(0, 0.4));
    timeLabel_->setCornerRadius(12);
    timeLabel_->setClipsToBounds(true);
    view()->addSubview(timeLabel_);

    // The button handlers capture this weak reference rather than the controller itself.
    std::weak_ptr<AVFileRecorderStandInViewController> weak = weakSelf<AVFileRecorderStandInViewController>();
    cancelButton_ = Button::create({10, size.height - 70, 60, 50});
    cancelButton_->setTitle("取消");
    cancelButton_->setTitleColor(Color::white());
    cancelButton_->addTarget(this, ControlEvent::TouchUpInside,
                             platform::bindWeak(weak, &AVFileRecorderStandInViewController::cancel));
    view()->addSubview(cancelButton_);

    recordButton_ = Button::create({size.width / 2 - 35, size.height - 80, 70, 70});
    recordButton_->setTitle("录制");
    recordButton_->setTitle("停止", ControlState::Selected);
    recordButton_->setTitleColor(Color::white());
    recordButton_->setBackgroundColor(Color::fromRGB(0xD00711));
    recordButton_->setCornerRadius(35);
    recordButton_->addTarget(this, ControlEvent::TouchUpInside,
                             platform::bindWeak(weak, [](AVFileRecorderStandInViewController& self) {
                                 // One button both starts and stops, chosen by isRecording; its
                                 // Selected state shows the stop title while recording.
                                 if (self.isRecording())
                                     self.stopRecording();
                                 else
                                     self.startRecording();
                             }));
    view()->addSubview(recordButton_);

    errorLabel_ = Label::create({20, size.height / 2 - 20, size.width - 40, 40});
    errorLabel_->setTextAlignment(TextAlignment::Center);
    errorLabel_->setTextColor(Color::white());
    errorLabel_->setBackgroundColor(Color::fromWhite(0, 0.7));
    errorLabel_->setFont(Font::systemFont(15));
    errorLabel_->setHidden(true);
    view()->addSubview(errorLabel_);

    // The camera is opened only when the "CameraAvailable" setting allows it, defaulting to true;
    // a still frame taken at time 0 becomes the preview.
    if (platform::settings::boolean("CameraAvailable", true)) camera_ = media::openVideoCaptureSourceFromSettings();
    if (camera_) preview_->setImage(media::captureStillImage(*camera_, 0));
}

void AVFileRecorderStandInViewController::viewWillDisappear(bool) {
    // Dismissed while recording: the clip is not handed over.
    if (recording_) {
        // Setting discard_ before stopping makes recordingEnded drop the clip instead of giving it
        // to the delegate.
        discard_ = true;
        stopRecording();
    }
}

void AVFileRecorderStandInViewController::showError(const std::string& text) {
    if (!errorLabel_) return;
    errorLabel_->setText(text);
    errorLabel_->setHidden(false);
    // Each call replaces any earlier timer held in errorTimer_; the timer's one-shot handler hides
    // the label again.
    errorTimer_ = std::make_unique<platform::dispatch::Timer>(
        kErrorShownFor, false,
        platform::bindWeak(weakSelf<AVFileRecorderStandInViewController>(),
                           [](AVFileRecorderStandInViewController& self) { self.errorLabel_->setHidden(true); }));
    errorTimer_->start();
}

void AVFileRecorderStandInViewController::startRecording() {
    if (recording_) return;
    // Touches view() so the view and its subviews are loaded before timeLabel_ and recordButton_
    // are used below.
    view();
    if (!camera_ && platform::settings::boolean("CameraAvailable", true))
        camera_ = media::openVideoCaptureSourceFromSettings();
    if (!camera_) {
        showError("摄像头不可用");
        return;
    }
    // A zero or negative maximum falls back to kDefaultMaximumDuration and is stored for later
    // starts.
    if (videoMaximumDuration_ <= 0) videoMaximumDuration_ = kDefaultMaximumDuration;
    const double maximum = videoMaximumDuration_;
    const std::string path = tempFilePath();
    // Any file left at the temporary path from an earlier recording is removed before the new one
    // is written.
    platform::sandbox::removeItem(path);

    recorder_ = std::make_shared<media::MovieFileRecorder>(camera_, media::makeToneCaptureSource());
    media::MovieRecordingOptions options;
    // The timer decides the length on a camera; the cap keeps a faster-than-real-time
    // source to the same length.
    options.maximumDuration = maximum;
    options.realTime = platform::settings::boolean("CameraRealTime", true);
    realTime_ = options.realTime;
    // Each start bumps generation_ and the completion carries its own value. If a completion from
    // recording 1 arrives after recording 2 has started (generation_ is 2), the check below
    // ignores it.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<AVFileRecorderStandInViewController> weak = weakSelf<AVFileRecorderStandInViewController>();
    const bool started = recorder_->startRecording(
        path, options, [weak, generation](const std::string& file, const std::optional<platform::Error>& error) {
            // The recorder's completion is posted to the main queue before it touches the
            // controller's state and views.
            platform::dispatch::mainQueue()->async(
                platform::bindWeak(weak, [generation, file, error](AVFileRecorderStandInViewController& self) {
                    if (self.generation_ != generation) return;
                    self.recordingEnded(file, error.has_value(), error ? error->description : std::string());
                }));
        });
    // When the recorder refuses to start, recording_ stays false and the buttons keep their idle
    // state.
    if (!started) {
        showError("录制失败");
        return;
    }
    recording_ = true;
    discard_ = false;
    seconds_ = 0;
    // The limit is counted in whole ticks; a maximum of 15.9 seconds gives limit_ 15.
    limit_ = int(maximum);
    timeLabel_->setText(videoDurationText(0));
    recordButton_->setSelected(true);
    cancelButton_->setHidden(true);
    timer_ = std::make_unique<platform::dispatch::Timer>(
        1.0, true, platform::bindWeak(weak, &AVFileRecorderStandInViewController::tick));
    timer_->start();
}

void AVFileRecorderStandInViewController::tick() {
    if (!recording_) return;
    ++seconds_;
    // For a real-time source with limit_ 10, the tenth tick shows 10 seconds and calls
    // stopRecording.
    timeLabel_->setText(videoDurationText(seconds_));
    // A source faster than real time has its length from the recorder's cap; the
    // clock's seconds say nothing about how far it got.
    if (seconds_ >= limit_ && realTime_) stopRecording();
}

// recording_ is not cleared here; it stays true until the recorder's completion reaches
// recordingEnded, so the buttons keep their recording state until then.
void AVFileRecorderStandInViewController::stopRecording() {
    if (timer_) timer_->cancel();
    if (recorder_) recorder_->stopRecording();
}

// The delegate is told of the cancel whether or not a recording was running.
void AVFileRecorderStandInViewController::cancel() {
    if (recording_) {
        discard_ = true;
        stopRecording();
    }
    if (auto d = delegate()) d->avFileRecorderViewControllerCancelCallback(*this);
}

void AVFileRecorderStandInViewController::recordingEnded(const std::string& path, bool failed, const std::string&) {
    // Runs on the main queue once the recorder has finished, whether it stopped normally, failed
    // or was cancelled.
    recording_ = false;
    if (timer_) timer_->cancel();
    recordButton_->setSelected(false);
    cancelButton_->setHidden(false);
    // A discarded recording reports nothing, not even a failure.
    if (discard_) return;
    if (failed) {
        showError("录制失败");
        return;
    }
    // An empty path from handOverCopy means no copy was made, and it is shown as a failed
    // recording.
    const std::string clip = handOverCopy(path);
    if (clip.empty()) {
        showError("录制失败");
        return;
    }
    // Without a delegate the copy is removed so it is not left in the sandbox.
    if (auto d = delegate())
        d->avFileRecorderViewControllerFinishedCallback(*this, clip);
    else
        platform::sandbox::removeItem(clip);
}

}  // namespace ui
