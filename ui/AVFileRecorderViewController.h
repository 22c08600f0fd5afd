#pragma once
// The HD clip recorder screen as the common views know it: the chat's HD button
// and the source sheet's "高清拍摄" make one with create(), set a maximum
// duration and themselves as delegate, and present it again and again. The
// screen never dismisses itself: its delegate does, on cancel and on finish.
//
// create() makes what the app has installed with setMaker (the live engine's
// recorder screen, which sits above these views), else the stand-in that
// records the capture source by itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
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

    using Maker = std::function<std::shared_ptr<AVFileRecorderViewController>()>;
    // The app's recorder screen; an empty maker brings the stand-in back.
    static void setMaker(Maker maker);
    static std::shared_ptr<AVFileRecorderViewController> create();

    double videoMaximumDuration() const { return videoMaximumDuration_; }
    void setVideoMaximumDuration(double seconds) { videoMaximumDuration_ = seconds; }
    std::shared_ptr<AVFileRecorderViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AVFileRecorderViewControllerDelegate> d) { delegate_ = std::move(d); }

    // What the record and cancel buttons do.
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void cancel() = 0;
    virtual bool isRecording() const = 0;
    // Whole seconds counted during the current recording.
    virtual int recordedSeconds() const = 0;
    // The temporary file every recording writes.
    static std::string tempFilePath();
    // A copy of a finished clip under a name of its own, for the receiver to
    // keep while later recordings rewrite the temporary file; "" when it cannot
    // be made.
    static std::string handOverCopy(const std::string& clip);

    virtual const std::shared_ptr<platform::ui::Button>& recordButton() const = 0;
    virtual const std::shared_ptr<platform::ui::Button>& cancelButton() const = 0;
    virtual const std::shared_ptr<platform::ui::Label>& timeLabel() const = 0;
    // Where a recording's failure is shown.
    virtual const std::shared_ptr<platform::ui::Label>& errorLabel() const = 0;

    const char* className() const override { return "AVFileRecorderViewController"; }

protected:
    AVFileRecorderViewController() = default;

    double videoMaximumDuration_ = 0;
    std::weak_ptr<AVFileRecorderViewControllerDelegate> delegate_;
};

}  // namespace ui
