#pragma once
// The HD clip recorder: shows the camera, records it (with sound) to
// "AVRecorderTemp.mp4" in the temporary folder, and hands each finished clip
// over as a copy under a name of its own, so a second recording never destroys a
// clip the receiver still holds. The screen never dismisses itself: its delegate
// does, on cancel and on finish. Recording errors show in the screen's own
// message, hidden after 2 s.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::media {
class MovieFileRecorder;
class VideoCaptureSource;
}  // namespace platform::media
namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace ui {

class AVFileRecorderViewController;

class AVFileRecorderViewControllerDelegate {
public:
    virtual ~AVFileRecorderViewControllerDelegate() = default;
    virtual void avFileRecorderViewControllerCancelCallback(AVFileRecorderViewController&) {}
    // On the main queue, with the full path of the finished clip.
    virtual void avFileRecorderViewControllerFinishedCallback(AVFileRecorderViewController&, const std::string& path) {}
    // Declared for receivers; the screen shows its errors itself and never sends it.
    virtual void avFileRecorderViewControllerErrorCallback(AVFileRecorderViewController&, std::uint64_t errorCode,
                                                           const std::string& errorMessage) {}
};

class AVFileRecorderViewController : public platform::ui::ViewController {
public:
    static constexpr const char* kTempFileName = "AVRecorderTemp.mp4";
    static constexpr double kDefaultMaximumDuration = 600;
    static constexpr double kErrorShownFor = 2.0;

    AVFileRecorderViewController();
    ~AVFileRecorderViewController() override;
    static std::shared_ptr<AVFileRecorderViewController> create() {
        return std::make_shared<AVFileRecorderViewController>();
    }

    double videoMaximumDuration() const { return videoMaximumDuration_; }
    void setVideoMaximumDuration(double seconds) { videoMaximumDuration_ = seconds; }
    std::shared_ptr<AVFileRecorderViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AVFileRecorderViewControllerDelegate> d) { delegate_ = std::move(d); }

    // What the buttons do.
    void startRecording();
    void stopRecording();
    void cancel();
    bool isRecording() const { return recording_; }
    // Whole seconds counted by the 1 s timer during the current recording.
    int recordedSeconds() const { return seconds_; }
    // The temporary file every recording writes.
    static std::string tempFilePath();

    const std::shared_ptr<platform::ui::Button>& recordButton() const { return recordButton_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::ui::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<platform::ui::Label>& errorLabel() const { return errorLabel_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    const char* className() const override { return "AVFileRecorderViewController"; }

private:
    void tick();
    void recordingEnded(const std::string& path, bool failed, const std::string& message);
    void showError(const std::string& text);

    double videoMaximumDuration_ = 0;
    std::weak_ptr<AVFileRecorderViewControllerDelegate> delegate_;
    std::shared_ptr<platform::media::VideoCaptureSource> camera_;
    std::shared_ptr<platform::media::MovieFileRecorder> recorder_;
    std::unique_ptr<platform::dispatch::Timer> timer_;
    std::unique_ptr<platform::dispatch::Timer> errorTimer_;
    std::shared_ptr<platform::ui::ImageView> preview_;
    std::shared_ptr<platform::ui::Button> recordButton_, cancelButton_;
    std::shared_ptr<platform::ui::Label> timeLabel_, errorLabel_;
    bool recording_ = false;
    bool discard_ = false;
    bool realTime_ = true;
    int seconds_ = 0;
    int limit_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace ui
