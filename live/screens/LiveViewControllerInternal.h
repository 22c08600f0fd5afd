#pragma once
// The pushed list of one live type: the live tab's broadcast list without the
// type grid, for the broadcasts of the user's classes (from the live tab) or
// the shared ones (IsShared, from the discover tab). Titled with the type's
// Name; no buttons on the bar; a long press shows nothing here. Set the mode,
// the shared flag and the type before the view loads.

#include <cstdint>
#include <memory>

#include "live/screens/LiveListPanel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ProgressHud;
}

namespace live {

class LiveViewControllerInternal : public platform::ui::ViewController {
public:
    static constexpr const char* kIdentifier = "LiveViewControllerInternal";

    static std::shared_ptr<LiveViewControllerInternal> create() {
        return std::make_shared<LiveViewControllerInternal>();
    }
    // The scene of "Main" under kIdentifier.
    static void registerInterfaceFile();

    std::uint64_t liveViewType() const { return liveViewType_; }
    void setLiveViewType(std::uint64_t t) { liveViewType_ = t; }
    bool isShared() const { return isShared_; }
    void setIsShared(bool s) { isShared_ = s; }
    const platform::Value& liveType() const { return liveType_; }
    void setLiveType(platform::Value t) { liveType_ = std::move(t); }

    const std::shared_ptr<LiveListPanel>& panel() const { return panel_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return panel_->collectionView(); }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    void actionBack();
    void actionAdd();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "LiveViewControllerInternal"; }

private:
    std::uint64_t liveViewType_ = 2;
    bool isShared_ = false;
    platform::Value liveType_;
    std::shared_ptr<LiveListPanel> panel_;
    std::shared_ptr<::ui::ProgressHud> hud_;
};

}  // namespace live
