#pragma once
// What the engine's two player screens set up alike on their own view.

#include <memory>

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace live::engine {

class AVVideoPlayerViewController;

// The video view as a child filling the parent's black view, its size following.
std::shared_ptr<AVVideoPlayerViewController> embedVideoPlayer(platform::ui::ViewController& parent);

// The progress overlay: text mode, a 14-point system font, a panel at 0.6
// opacity. Added to the host, hidden.
std::shared_ptr<ui::ProgressHud> makePlayerHud(const std::shared_ptr<platform::ui::View>& host);

}  // namespace live::engine
