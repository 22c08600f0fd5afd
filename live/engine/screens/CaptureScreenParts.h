#pragma once
// What the engine's two capture screens (the push screen and the clip
// recorder) show alike: the dark strip at the top, the cancel cross, the
// status box at the bottom left with the blinking record mark and the running
// time, the control box at the bottom right with the round start button, the
// focus square, and buttons that lock for a second after a tap.
//
// Main thread only; timers hold their owners weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace platform::ui

namespace live::engine {

// "00:00:00" style text of whole seconds since the start.
std::string captureTimeText(std::uint64_t seconds);

// The cross at (15, 35), 15 points square, taking touches 15 points around it.
std::shared_ptr<platform::ui::Button> makeCancelButton();
// A button showing one picture, not dimmed when disabled.
std::shared_ptr<platform::ui::Button> makeImageButton(const char* image, platform::ui::Size size);
// Disables the button now and enables it again after `seconds`.
void lockButton(const std::shared_ptr<platform::ui::Button>& button, double seconds = 1.0);

// The record mark: "RecordFlag" at rest, "RecordFlag1" and "RecordFlag2" in
// turn, a cycle a second, while it blinks.
class RecordMark {
public:
    RecordMark();
    ~RecordMark();
    const std::shared_ptr<platform::ui::ImageView>& view() const { return view_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }

private:
    std::shared_ptr<platform::ui::ImageView> view_;
    std::unique_ptr<platform::dispatch::Timer> timer_;
    int phase_ = 0;
};

// The status box: the mark 10 points in, the time 13 points right of the
// mark's left edge, both centred vertically.
struct StatusBox {
    std::shared_ptr<platform::ui::View> view;
    std::shared_ptr<RecordMark> mark;
    std::shared_ptr<platform::ui::Label> timing;
};
StatusBox makeStatusBox(double width);

// The focus square: 125 points for the camera's own focusing, 75 for a tap,
// at the point, shrinking in from 1.5 times its size, gone a second after its
// animation ends. A new square replaces the one before, except that a
// continuous one leaves a square still animating alone.
class FocusSquare {
public:
    static constexpr double kAnimationTime = 0.2 + 0.2 * 3 * 2;  // the scale, then three pulses
    static constexpr double kShownAfter = 1.0;

    explicit FocusSquare(std::weak_ptr<platform::ui::View> host) : host_(std::move(host)) {}
    ~FocusSquare();
    void show(platform::ui::Point at, bool continuous);
    void hide();
    const std::shared_ptr<platform::ui::View>& square() const { return square_; }
    bool isAnimating() const;

private:
    std::weak_ptr<platform::ui::View> host_;
    std::shared_ptr<platform::ui::View> square_;
    std::unique_ptr<platform::dispatch::Timer> hideTimer_;
    double shownAt_ = 0;
};

}  // namespace live::engine
