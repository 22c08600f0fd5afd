#pragma once
// The layer alerts and action sheets are shown in: a view over the whole key
// window (dimmed black), kept as the window's front subview while it shows one
// panel. A window of its own is made when no key window exists.

#include <functional>
#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class AlertOverlay : public View {
public:
    explicit AlertOverlay(Rect frame);
    static std::shared_ptr<AlertOverlay> create(Rect frame) { return std::make_shared<AlertOverlay>(frame); }

    // The window alerts go to now.
    static std::shared_ptr<Window> hostWindow();
    // Every overlay now showing, oldest first.
    static std::vector<std::shared_ptr<AlertOverlay>> shownOverlays();

    // Puts the overlay over the window (panel inside) and fades it in; `done` runs
    // when the fade ends.
    void showPanel(const std::shared_ptr<Window>& window, const ViewRef& panel, bool animated,
                   std::function<void()> done = {});
    // Fades out and removes itself; `done` runs when it is gone.
    void dismiss(bool animated, std::function<void()> done);
    const ViewRef& panel() const { return panel_; }

    // A touch outside the panel.
    std::function<void()> onTapOutside;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

    void layoutSubviews() override;
    std::function<void(AlertOverlay&)> onLayout;
    const char* className() const override { return "AlertOverlay"; }

    static constexpr double kDimAlpha = 0.4;
    static constexpr double kFadeDuration = 0.2;

private:
    ViewRef panel_;
};

}  // namespace platform::ui
