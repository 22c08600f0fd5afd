#pragma once
// Block animations. Inside the changes function, property changes of views take
// their final values at once and are recorded as animations from the old value;
// the completion runs on the main queue when platform::Clock passes delay +
// duration (finished = true), or earlier with finished = false when the view's
// animations are removed. A block that changes nothing, or runs with animations
// disabled, completes on the next turn of the main queue.

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowUserInteraction = false;
    bool beginFromCurrentState = false;
    bool repeat = false;
    bool autoreverse = false;
};

using AnimationCompletion = std::function<void(bool finished)>;

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion = {});
void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& changes,
             AnimationCompletion completion = {});
// Changes made here are not animated, even inside an animation block.
void performWithoutAnimation(const std::function<void()>& changes);
bool areAnimationsEnabled();
void setAnimationsEnabled(bool enabled);
// Whether changes made now are being recorded as animations.
bool isInsideAnimationBlock();
// The curve value at t in 0..1.
double animationCurveValue(AnimationCurve curve, double t);

struct AnimationBlock;

using AnimatedValue = std::variant<double, Point, Rect, AffineTransform, Color>;

// One property change of one view under one block ("frame" is recorded as
// "bounds" and "center"; keys: bounds, center, transform, alpha, backgroundColor).
struct PropertyAnimation {
    std::string key;
    AnimatedValue from;
    AnimatedValue to;
    double beginTime = 0;  // Clock uptime when it starts moving (after the delay)
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // The block it belongs to (shared by its other animations).
    std::shared_ptr<AnimationBlock> block;

    // The value at the uptime (from before beginTime, to after the end).
    AnimatedValue valueAt(double uptime) const;
};

}  // namespace platform::ui
