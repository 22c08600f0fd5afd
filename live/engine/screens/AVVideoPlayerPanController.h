#pragma once
// Vertical swipes over a video view: the left half changes the screen's
// brightness, the right half the app's volume. The mode is chosen once per
// gesture, on the first event that moves vertically inside the view less its
// edge insets, and the value always follows from where it stood then, so the
// finger's travel over the view's height less the bottom inset spans 0 to 1.
//
// The delegate hears every pan event after this object has handled it and may
// set a mode of its own (3: the replay screen's seek); any mode other than 1
// and 2 leaves this object passive until the gesture ends. A gesture the
// system cancels ends like one the finger ends, so no mode outlives it.
//
// Make it with create(view, insets); it holds the view weakly. Main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/Geometry.h"

namespace platform::ui {
class PanGestureRecognizer;
class View;
}  // namespace platform::ui

namespace live::engine {

class AVVideoPlayerPanController;

class AVVideoPlayerPanControllerDelegate {
public:
    virtual ~AVVideoPlayerPanControllerDelegate() = default;
    // After every change of state (1 began, 2 moving, 3 ended).
    virtual void avVideoPlayerPanControllerStateDidChange(AVVideoPlayerPanController&, std::uint64_t newState,
                                                          std::uint64_t oldState) {}
    // On every pan event.
    virtual void avVideoPlayerPanControllerPanGestureRecognizer(AVVideoPlayerPanController&,
                                                                platform::ui::PanGestureRecognizer&,
                                                                platform::ui::View&) {}
};

class AVVideoPlayerPanController : public std::enable_shared_from_this<AVVideoPlayerPanController> {
public:
    enum PanMode : std::uint64_t { kPanModeNone = 0, kPanModeBrightness = 1, kPanModeVolume = 2 };
    enum State : std::uint64_t { kStateIdle = 0, kStateBegan = 1, kStateMoving = 2, kStateEnded = 3 };

    AVVideoPlayerPanController(std::shared_ptr<platform::ui::View> view, platform::ui::EdgeInsets insets);
    ~AVVideoPlayerPanController();
    // The recognizer is on the view and enabled.
    static std::shared_ptr<AVVideoPlayerPanController> create(std::shared_ptr<platform::ui::View> view,
                                                              platform::ui::EdgeInsets insets);

    void pan(platform::ui::PanGestureRecognizer& recognizer);

    std::shared_ptr<platform::ui::View> view() const { return view_.lock(); }
    void setView(std::weak_ptr<platform::ui::View> v) { view_ = std::move(v); }
    const platform::ui::EdgeInsets& edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(platform::ui::EdgeInsets e) { edgeInsets_ = e; }
    std::uint64_t panMode() const { return panMode_; }
    void setPanMode(std::uint64_t m) { panMode_ = m; }
    std::uint64_t state() const { return state_; }
    void setState(std::uint64_t s);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    std::shared_ptr<AVVideoPlayerPanControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AVVideoPlayerPanControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panGestureRecognizer() const { return recognizer_; }
    double panBeginBrihtness() const { return panBeginBrihtness_; }
    double panBeginVolume() const { return panBeginVolume_; }

private:
    std::weak_ptr<platform::ui::View> view_;
    platform::ui::EdgeInsets edgeInsets_;
    std::uint64_t panMode_ = kPanModeNone;
    std::uint64_t state_ = kStateIdle;
    std::weak_ptr<AVVideoPlayerPanControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> recognizer_;
    double panBeginBrihtness_ = 0;
    double panBeginVolume_ = 0;
};

}  // namespace live::engine
