#pragma once
// The engine player screens' control bar: 40 points along the bottom of the
// screen's view, shown when the screen comes on view and sliding away 5 s after
// each show unless something cancels it. A slide moves the bar 40 points down
// out of sight (or back) and fades it, in 0.6 s; taps during a slide are
// ignored. Each slide posts the screen's two notifications, before and after,
// with the new hidden state as a number (1 hidden, 0 shown).
//
// Owned by its screen (make_shared); the timer and the slide's end hold it
// weakly. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class View;
}

namespace live::engine {

class PlayerControlBar : public std::enable_shared_from_this<PlayerControlBar> {
public:
    static constexpr double kHeight = 40;
    static constexpr double kAutoHideDelay = 5.0;
    static constexpr double kSlideDuration = 0.6;

    PlayerControlBar(std::string willHideNotification, std::string didHideNotification);
    ~PlayerControlBar();

    // The bar; its frame follows layout().
    const std::shared_ptr<platform::ui::View>& controlView() const { return controlView_; }
    bool controlViewIsHidden() const { return hidden_; }
    bool controlViewIsAnimating() const { return animating_; }

    // Places the bar in the host's bounds (below them while hidden).
    void layout(const platform::ui::Rect& hostBounds);

    // Cancels a pending slide; then, while the bar shows, slides it away in 5 s.
    void autoHideControlView();
    void autoHideControlViewCancel();
    // Shows a hidden bar, hides a shown one.
    void animateControlView();
    // While kept, a shown bar does not slide away by itself, and one kept
    // while it slides away comes back once the slide ends (the end of a replay).
    bool keepsShown() const { return keepShown_; }
    void setKeepsShown(bool keep);

private:
    std::shared_ptr<platform::ui::View> controlView_;
    std::string willHide_, didHide_;
    std::unique_ptr<platform::dispatch::Timer> autoHide_;
    bool hidden_ = false;
    bool animating_ = false;
    bool layoutHidden_ = false;  // where layout() puts the bar
    bool keepShown_ = false;
};

}  // namespace live::engine
