#pragma once
// The HD clip recorder screen: full screen in landscape right only, the
// camera's picture with one record/stop button, a cancel cross, pinch zoom and
// the running time; a recording stops by itself at videoMaximumDuration (600 s
// when none is set) and the finished clip goes to the delegate on the main
// queue. The screen never dismisses itself.
//
// The common views make it through ::ui::AVFileRecorderViewController::create()
// once the app has installed installAsRecorderScreen(). Each clip is handed
// over as a copy under a name of its own: the receiver may still be sending
// one clip when the next recording rewrites the recorder's file. A recorder
// error shows for 2 s and leaves the record button usable; nothing goes to the
// delegate then.
//
// Make it with create(). Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "live/engine/AVFileRecorder.h"
#include "live/engine/screens/CaptureScreen.h"
#include "ui/AVFileRecorderViewController.h"

namespace live::engine {

extern template class CaptureScreen<::ui::AVFileRecorderViewController>;

class AVFileRecorderViewController : public CaptureScreen<::ui::AVFileRecorderViewController>,
                                     public AVFileRecorderDelegate {
public:
    AVFileRecorderViewController();
    ~AVFileRecorderViewController() override;
    static std::shared_ptr<AVFileRecorderViewController> create() {
        return std::make_shared<AVFileRecorderViewController>();
    }
    // Makes this screen the one the chat and the source sheet present.
    static void installAsRecorderScreen();

    // ---- ::ui::AVFileRecorderViewController
    void startRecording() override;
    void stopRecording() override;
    void cancel() override { actionCancel(); }
    bool isRecording() const override;
    int recordedSeconds() const override { return int(timingSeconds_); }
    const std::shared_ptr<platform::ui::Button>& recordButton() const override { return startButton_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const override { return cancelButton_; }
    const std::shared_ptr<platform::ui::Label>& timeLabel() const override { return timingLabel_; }
    const std::shared_ptr<platform::ui::Label>& errorLabel() const override { return errorLabel_; }

    // ---- Actions (with stills, focus and taps: CaptureScreen).
    void actionStart() override;
    void actionCancel() override;
    void handleTopTapRecognizer() override;

    const std::shared_ptr<AVFileRecorder>& avRecorder() const { return avRecorder_; }
    const std::shared_ptr<platform::ui::View>& leftContainer() const { return leftContainer_; }
    const std::shared_ptr<platform::ui::View>& rightContainer() const { return rightContainer_; }

    void loadView() override;
    void viewDidLoad() override;
    const char* className() const override { return "AVFileRecorderViewController"; }

    // ---- AVFileRecorderDelegate
    void avFileRecorderPreviewStateDidChangeCallback(AVFileRecorder&, int newState, int oldState) override;
    void avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int newState, int oldState) override;
    void avFileRecorderErrorCallback(AVFileRecorder&, int code, const std::string& message) override;
    void avFileRecorderFinishedCallback(AVFileRecorder&, const std::string& path) override;

private:
    CaptureRig& captureRig() override { return *avRecorder_; }
    // Going to the background ends the recording; its clip is delivered as after a tap.
    void applicationDidEnterBackground() override { avRecorder_->stopRecord(); }
    void timingTimerFired() override;
    void delivered(const std::string& path);

    std::shared_ptr<AVFileRecorder> avRecorder_;
    std::shared_ptr<platform::ui::ImageView> stillRing_;
    std::shared_ptr<platform::ui::Label> errorLabel_;
};

}  // namespace live::engine
