#pragma once
// The main side of the drawer: three tabs (messages, live, discover), each a
// navigation controller around a tab root. A user who belongs to no class can
// only use the discover tab.

#include <memory>

#include "platform/ui/TabBarController.h"

namespace platform::ui {
class PanGestureRecognizer;
}

namespace app {

class MainTabBarController : public platform::ui::TabBarController, public platform::ui::TabBarControllerDelegate {
public:
    static constexpr std::size_t kMessageTab = 0;
    static constexpr std::size_t kLiveTab = 1;
    static constexpr std::size_t kDiscoverTab = 2;

    MainTabBarController() = default;
    ~MainTabBarController() override;

    void viewDidLoad() override;
    bool shouldSelectViewController(platform::ui::TabBarController& controller,
                                    platform::ui::ViewController& viewController) override;

    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    void setPanGestureRecognizer(std::shared_ptr<platform::ui::PanGestureRecognizer> p) { pan_ = std::move(p); }

    const char* className() const override { return "MainTabBarController"; }

private:
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
};

}  // namespace app
