#pragma once
// The live tab ("直播" / "看直播"): the broadcasts of the user's classes in two
// columns, running and coming ones first, and behind the bar's toggle the grid
// of their live types. Teachers with the right "发帖" get the add button; the
// owner of a broadcast manages it by a long press. The list, the grid, the
// sheets and the form are the live subsystem's; this root only gives them the
// tab's place, its bar buttons and its appearance triggers.

#include <cstdint>
#include <memory>
#include <optional>

#include "app/screens/RootTabBarViewController.h"
#include "live/screens/LiveListPanel.h"
#include "live/screens/LiveTypeGrid.h"

namespace platform::ui {
class Button;
}
namespace ui {
class ProgressHud;
}

namespace app {

class LiveViewController : public RootTabBarViewController {
public:
    static constexpr double kRefreshDelay = 0.2;

    std::uint64_t liveViewType() const { return 0; }
    bool isShared() const { return false; }

    const std::shared_ptr<live::LiveListPanel>& panel() const { return panel_; }
    const std::shared_ptr<live::LiveTypeGrid>& grid() const { return grid_; }
    const std::shared_ptr<live::LiveListClient>& listClient() const { return panel_->client(); }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return panel_->collectionView(); }
    const std::shared_ptr<platform::ui::CollectionView>& collectionViewType() const { return grid_->collectionView(); }
    const std::shared_ptr<platform::ui::Button>& findAllButton() const { return findAllButton_; }
    const std::shared_ptr<platform::ui::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    void actionFindAll();
    void actionAdd();
    void actionBack();
    // The list's own throttled refresh (the same 30 s as the grid's).
    void refresh();
    void refreshToTable();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "LiveViewController"; }

private:
    std::shared_ptr<live::LiveListPanel> panel_;
    std::shared_ptr<live::LiveTypeGrid> grid_;
    std::shared_ptr<platform::ui::Button> findAllButton_, addButton_;
    std::shared_ptr<::ui::ProgressHud> hud_;
};

}  // namespace app
