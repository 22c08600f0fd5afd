/*
 * Runs block-based property animation on the main thread. animate pushes a block onto a shared
 * stack, runs the changes so that view setters can call recordAnimation, then schedules the
 * block's completion. Each recorded PropertyAnimation points back to its block, and finishing a
 * block removes those animations from every live view and runs the completion once. valueAt
 * interpolates a recorded value along a timing curve.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationInternal.h"
#include "platform/ui/View.h"

namespace platform::ui {

// One block is shared by every property animation its changes recorded.
struct AnimationBlock {
    double duration = 0;
    double delay = 0;
    AnimationOptions options;
    AnimationCompletion completion;
    bool hasChanges = false;
    bool done = false;
    std::vector<std::weak_ptr<View>> views;
};

struct AnimationAccess {
    // Removes from the view only the animations that belong to this block.
    static void drop(View& v, const AnimationBlock* b) {
        std::erase_if(v.animations_, [b](const std::shared_ptr<PropertyAnimation>& a) { return a->block.get() == b; });
    }
};

namespace {

struct State {
    std::vector<std::shared_ptr<AnimationBlock>> stack;
    // This is a counter, so nested performWithoutAnimation calls stay suppressed until the
    // outermost one returns.
    int withoutAnimation = 0;
    bool enabled = true;
};

State& state() {
    SF_DCHECK_ON_MAIN_THREAD();
    static State s;  // main thread only, like every view
    return s;
}

// The done flag makes finishing idempotent, so a cancel and a timed finish never both run the
// completion.
void finish(const std::shared_ptr<AnimationBlock>& block, bool finished) {
    if (block->done) return;
    block->done = true;
    for (auto& w : block->views)
        if (auto v = w.lock()) AnimationAccess::drop(*v, block.get());
    block->views.clear();
    // The completion is moved out before it is called, so it cannot run twice.
    if (auto c = std::move(block->completion)) c(finished);
}

// Cubic bezier timing through (0,0), (x1,y1), (x2,y2), (1,1).
double bezier(double x1, double y1, double x2, double y2, double t) {
    auto coord = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Bisection finds the parameter whose x equals t; 40 halvings shrink the interval to 2^-40.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coord(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return coord(y1, y2, s);
}

}  // namespace

double animationCurveValue(AnimationCurve curve, double t) {
    // Times outside 0 to 1 are clamped, so every curve returns 0 before the start and 1 after the
    // end.
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear:
            return t;
        case AnimationCurve::EaseIn:
            return bezier(0.42, 0, 1, 1, t);
        case AnimationCurve::EaseOut:
            return bezier(0, 0, 0.58, 1, t);
        case AnimationCurve::EaseInOut:
            return bezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion) {
    animate(duration, 0, AnimationOptions{}, changes, std::move(completion));
}

void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& changes,
             AnimationCompletion completion) {
    auto block = std::make_shared<AnimationBlock>();
    // A negative duration or delay is treated as 0.
    block->duration = std::max(0.0, duration);
    block->delay = std::max(0.0, delay);
    block->options = options;
    block->completion = std::move(completion);
    auto& s = state();
    // While the changes run, this block is on top of the stack, so recordAnimation attaches to it;
    // a nested animate pushes its own block above.
    s.stack.push_back(block);
    if (changes) changes();
    s.stack.pop_back();
    if (block->hasChanges) {
        // Repeating blocks get no timed finish.
        if (options.repeat) return;  // runs until its animations are removed
        // The block finishes, as finished, once its delay and duration have passed.
        dispatch::after(block->delay + block->duration, [block] { finish(block, true); });
    } else {
        // With nothing recorded, the completion still runs, but on a later turn of the main queue
        // and never inside animate.
        dispatch::mainQueue()->async([block] { finish(block, true); });
    }
}

void performWithoutAnimation(const std::function<void()>& changes) {
    auto& s = state();
    ++s.withoutAnimation;
    if (changes) changes();
    --s.withoutAnimation;
}

bool areAnimationsEnabled() { return state().enabled; }
void setAnimationsEnabled(bool enabled) { state().enabled = enabled; }

bool isInsideAnimationBlock() {
    auto& s = state();
    // Recording needs animations enabled, no performWithoutAnimation in effect, and an open block.
    return s.enabled && s.withoutAnimation == 0 && !s.stack.empty();
}

namespace detail {

std::shared_ptr<PropertyAnimation> recordAnimation(View& view, const char* key, AnimatedValue from, AnimatedValue to) {
    if (!isInsideAnimationBlock()) return nullptr;
    auto& block = state().stack.back();
    // A zero duration records nothing and leaves hasChanges false, so the completion is only
    // queued.
    if (block->duration <= 0) return nullptr;
    auto a = std::make_shared<PropertyAnimation>();
    a->key = key;
    a->from = std::move(from);
    a->to = std::move(to);
    // The delay is folded into the begin time, so valueAt returns from until the delay has passed.
    a->beginTime = Clock::monotonicNow() + block->delay;
    a->duration = block->duration;
    a->curve = block->options.curve;
    a->block = block;
    block->hasChanges = true;
    auto self = std::static_pointer_cast<View>(view.weak_from_this().lock());
    if (self) block->views.push_back(self);
    return a;
}

void cancelBlock(const std::shared_ptr<AnimationBlock>& block) {
    if (!block || block->done) return;
    // Cancelling queues a finish with false; the later timed finish then finds done set and does
    // nothing.
    dispatch::mainQueue()->async([block] { finish(block, false); });
}

}  // namespace detail

AnimatedValue PropertyAnimation::valueAt(double uptime) const {
    // A zero duration gives t = 1, so the end value is returned at once.
    double t = duration > 0 ? (uptime - beginTime) / duration : 1;
    if (t <= 0) return from;
    if (t >= 1) return to;
    double k = animationCurveValue(curve, t);
    auto mix = [k](double a, double b) { return a + (b - a) * k; };
    return std::visit(
        [&](const auto& f) -> AnimatedValue {
            using T = std::decay_t<decltype(f)>;
            // from and to must hold the same alternative, or std::get throws.
            const T& e = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                // Example: from 0 to 100 with a linear curve and a duration of 0.3, halfway
                // through at 0.15 yields 50.
                return mix(f, e);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{mix(f.x, e.x), mix(f.y, e.y)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{mix(f.origin.x, e.origin.x), mix(f.origin.y, e.origin.y), mix(f.size.width, e.size.width),
                            mix(f.size.height, e.size.height)};
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                return AffineTransform{mix(f.a, e.a), mix(f.b, e.b),   mix(f.c, e.c),
                                       mix(f.d, e.d), mix(f.tx, e.tx), mix(f.ty, e.ty)};
            } else {
                // The only alternative left is Color, and each channel including alpha is mixed.
                return Color{mix(f.red, e.red), mix(f.green, e.green), mix(f.blue, e.blue), mix(f.alpha, e.alpha)};
            }
        },
        from);
}

}  // namespace platform::ui
