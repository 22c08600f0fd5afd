#pragma once
// Between views and the animation blocks: not for callers of the UI layer.

#include <memory>

#include "platform/ui/Animation.h"

namespace platform::ui {
class View;
namespace detail {
// Inside an animation block, a record of the change (the view keeps it); else null.
std::shared_ptr<PropertyAnimation> recordAnimation(View& view, const char* key, AnimatedValue from, AnimatedValue to);
// Ends the block unfinished: its completion runs with false, once.
void cancelBlock(const std::shared_ptr<AnimationBlock>& block);
}  // namespace detail
}  // namespace platform::ui
