#pragma once
// The pop-up overlays' show and hide: shown at once at full alpha, hidden by an
// ease-in fade and then the plain hidden flag. A showing that comes while a fade
// is still running wins: the fade's end no longer hides the view.

#include <cstdint>
#include <memory>

namespace platform::ui {
class ImageView;
class View;
}  // namespace platform::ui

namespace ui {

class PopupFade {
public:
    // Unhides (plain flag) and sets alpha 1 without animation.
    void show(platform::ui::View& view);
    // Fades alpha to 0 over the duration (no delay, ease-in), then hides.
    void hide(const std::shared_ptr<platform::ui::View>& view, double duration);

private:
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

// The panels' frame: an image view over the panel's bounds showing
// "chat_bottom_textfield.png" stretched with 10-point caps, added to the panel.
std::shared_ptr<platform::ui::ImageView> addFramedBackground(platform::ui::View& panel);

}  // namespace ui
