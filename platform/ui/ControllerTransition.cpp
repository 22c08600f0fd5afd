/*
 * Runs one container transition and makes its finish callback run at most once: either from the
 * animation's end or at once.
 */
#include "platform/ui/ControllerTransition.h"

#include "platform/ui/Animation.h"

namespace platform::ui {

void ControllerTransition::complete() {
    // Setting done before calling finish means a complete() reached again from inside finish
    // returns at once.
    if (done) return;
    done = true;
    auto f = std::move(finish);
    finish = nullptr;
    if (f) f();
}

std::shared_ptr<ControllerTransition> ControllerTransition::run(double duration, bool animated,
                                                                const std::function<void()>& changes,
                                                                std::function<void()> finish) {
    auto t = std::make_shared<ControllerTransition>();
    t->finish = std::move(finish);
    if (!animated || duration <= 0) {
        performWithoutAnimation(changes);
        t->complete();
        return t;
    }
    // The completion lambda holds t, which keeps the transition alive until the animation ends.
    animate(duration, 0, AnimationOptions{}, changes, [t](bool) { t->complete(); });
    return t;
}

}  // namespace platform::ui
