#pragma once
// The HD clip recorder the common views make when the app has installed no
// recorder screen of its own: shows the camera, records it (with sound) to
// "AVRecorderTemp.mp4" in the temporary folder, and hands each finished clip
// over as a copy under a name of its own, so a second recording never destroys a
// clip the receiver still holds. The screen never dismisses itself: its delegate
// does, on cancel and on finish. Recording errors show in the screen's own
// message, hidden after 2 s.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/AVFileRecorderViewController.h"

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

class AVFileRecorderStandInViewController : public AVFileRecorderViewController {
public:
    static constexpr double kErrorShownFor = 2.0;

    AVFileRecorderStandInViewController();
    ~AVFileRecorderStandInViewController() override;

    void startRecording() override;
    void stopRecording() override;
    void cancel() override;
    bool isRecording() const override { return recording_; }
    int recordedSeconds() const override { return seconds_; }

    const std::shared_ptr<platform::ui::Button>& recordButton() const override { return recordButton_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const override { return cancelButton_; }
    const std::shared_ptr<platform::ui::Label>& timeLabel() const override { return timeLabel_; }
    const std::shared_ptr<platform::ui::Label>& errorLabel() const override { return errorLabel_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

private:
    void tick();
    void recordingEnded(const std::string& path, bool failed, const std::string& message);
    void showError(const std::string& text);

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
