/*
 * Turns vertical pans over a view into screen brightness changes on its left half and app volume
 * changes on its right half. create() builds the controller, hooks the pan recognizer to pan() and
 * puts the recognizer on the view. Each pan event picks a mode if none is set, moves the chosen
 * value, then reports to the delegate. The mode lives in panMode_ and is cleared when the gesture
 * ends or is cancelled. State changes go through setState, which tells the delegate only when the
 * value actually changes.
 */
#include "live/engine/screens/AVVideoPlayerPanController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace live::engine {

using platform::ui::GestureRecognizerState;

AVVideoPlayerPanController::AVVideoPlayerPanController(std::shared_ptr<platform::ui::View> view,
                                                       platform::ui::EdgeInsets insets)
    : view_(view), edgeInsets_(insets), recognizer_(platform::ui::PanGestureRecognizer::create()) {}

AVVideoPlayerPanController::~AVVideoPlayerPanController() {
    // Detaches this object from the recognizer before leaving, so a later pan event is not routed
    // to a destroyed target.
    recognizer_->removeTarget(this);
    if (auto v = recognizer_->view()) v->removeGestureRecognizer(recognizer_.get());
}

std::shared_ptr<AVVideoPlayerPanController> AVVideoPlayerPanController::create(std::shared_ptr<platform::ui::View> view,
                                                                               platform::ui::EdgeInsets insets) {
    auto c = std::make_shared<AVVideoPlayerPanController>(view, insets);
    // The handler reaches the controller through weak_from_this(), so the recognizer holding the
    // handler does not keep the controller alive.
    c->recognizer_->addTarget(c.get(), platform::bindWeak(c->weak_from_this(), [](AVVideoPlayerPanController& self,
                                                                                  platform::ui::GestureRecognizer& g) {
                                  self.pan(static_cast<platform::ui::PanGestureRecognizer&>(g));
                              }));
    c->recognizer_->setEnabled(true);
    if (view) view->addGestureRecognizer(c->recognizer_);
    return c;
}

bool AVVideoPlayerPanController::isEnabled() const { return recognizer_->isEnabled(); }
void AVVideoPlayerPanController::setEnabled(bool enabled) { recognizer_->setEnabled(enabled); }

// The new state is stored even when it is unchanged, but the delegate hears only real transitions.
// Each call passes both the new and the old value.
void AVVideoPlayerPanController::setState(std::uint64_t s) {
    const std::uint64_t old = state_;
    state_ = s;
    if (s == old) return;
    if (auto d = delegate()) d->avVideoPlayerPanControllerStateDidChange(*this, s, old);
}

void AVVideoPlayerPanController::pan(platform::ui::PanGestureRecognizer& recognizer) {
    auto view = this->view();
    if (!view) return;
    // shared_from_this() requires the object to be owned by a shared_ptr, which create() ensures
    // through make_shared.
    auto keepAlive = shared_from_this();  // the delegate may let go of this object
    const GestureRecognizerState phase = recognizer.state();
    const double ty = recognizer.translationInView(view.get()).y;
    const platform::ui::Point at = recognizer.locationInView(view.get());
    const double w = view->bounds().width(), h = view->bounds().height();
    const auto& in = edgeInsets_;
    // A NaN or zero translation counts as no vertical movement, so taps and purely horizontal
    // drags never pick a mode or move a value.
    const bool vertical = ty != 0 && !std::isnan(ty);
    // Example: with a height of 320 and a bottom inset of 20, a full 300-point drag spans the
    // whole 0 to 1 range.
    const double range = h - in.bottom;

    auto& screen = platform::ui::Screen::main();
    auto& music = platform::media::MusicPlayerController::applicationMusicPlayer();
    // While no mode is set, every vertical event inside the insets may pick one. A point exactly
    // on w / 2 falls in neither half, so no mode is chosen.
    if (panMode_ == kPanModeNone && vertical && at.y > in.top && at.y < h - in.bottom) {
        if (at.x > in.left && at.x < w / 2) {
            panMode_ = kPanModeBrightness;
            panBeginBrihtness_ = screen.brightness();
        } else if (at.x > w / 2 && at.x < w - in.right) {
            panMode_ = kPanModeVolume;
            panBeginVolume_ = music.volume();
        }
    }

    if (phase == GestureRecognizerState::Began)
        setState(kStateBegan);
    else if (phase == GestureRecognizerState::Changed)
        setState(kStateMoving);

    if ((panMode_ == kPanModeBrightness || panMode_ == kPanModeVolume) && vertical && range > 0) {
        // Down lowers, up raises, from the value the gesture started at.
        const double d = std::abs(ty) / range;
        const double begin = panMode_ == kPanModeBrightness ? panBeginBrihtness_ : panBeginVolume_;
        // Example: the range is 300 and the gesture began at 0.5. A drag of ty = -60 (up) gives d
        // = 0.2 and a value of 0.7. A drag of ty = +150 gives 0.0, and anything further down stays
        // at 0.
        const double value = std::clamp(ty > 0 ? begin - d : begin + d, 0.0, 1.0);
        if (panMode_ == kPanModeBrightness)
            screen.setBrightness(value);
        else
            music.setVolume(value);
    }

    // This runs after the value has been applied, so a delegate that sets its own mode takes over
    // from the next event on.
    if (auto d = delegate()) d->avVideoPlayerPanControllerPanGestureRecognizer(*this, recognizer, *view);

    // The mode is cleared before kStateEnded is announced, so the delegate's state callback
    // already sees kPanModeNone.
    if (phase == GestureRecognizerState::Ended || phase == GestureRecognizerState::Cancelled) {
        panMode_ = kPanModeNone;
        setState(kStateEnded);
    }
}

}  // namespace live::engine
