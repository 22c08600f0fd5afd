#pragma once
// One transition of a container (a push, a pop, a presentation): the changes run
// inside an animation block of the duration, and `finish` runs once, when the
// animation ends on the clock, or at once when not animated or when a newer
// transition needs the old one finished first.

#include <functional>
#include <memory>

namespace platform::ui {

struct ControllerTransition {
    std::function<void()> finish;
    bool done = false;

    // Runs finish now if it has not run yet.
    void complete();

    static std::shared_ptr<ControllerTransition> run(double duration, bool animated,
                                                     const std::function<void()>& changes,
                                                     std::function<void()> finish);
};

}  // namespace platform::ui
