#pragma once
// The progress overlay as the engine's players set it up on their own view:
// text mode, a 14-point system font, a panel at 0.6 opacity. Added to the host,
// hidden.

#include <memory>

namespace platform::ui {
class View;
}
namespace ui {
class ProgressHud;
}

namespace live::engine {

std::shared_ptr<ui::ProgressHud> makePlayerHud(const std::shared_ptr<platform::ui::View>& host);

}  // namespace live::engine
