#pragma once
// The discover tab ("发现" / "云课堂"): the broadcasts their teachers shared to
// it (all types, 30 a page), and behind the bar's toggle the grid of all live
// types, whose lists show the shared broadcasts of one type. No add button and
// no management here: a long press does nothing. Every appearance asks for the
// newest shared page and, at most once per 30 s, the types.

#include <memory>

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

class FindViewController : public RootTabBarViewController {
public:
    static constexpr int kPullCount = 30;

    const std::shared_ptr<live::LiveListPanel>& panel() const { return panel_; }
    const std::shared_ptr<live::LiveTypeGrid>& grid() const { return grid_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return grid_->collectionView(); }
    const std::shared_ptr<platform::ui::CollectionView>& collectionViewAll() const { return panel_->collectionView(); }
    const std::shared_ptr<platform::ui::Button>& findAllButton() const { return findAllButton_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    void actionFindAll();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "FindViewController"; }

private:
    std::shared_ptr<live::LiveListPanel> panel_;
    std::shared_ptr<live::LiveTypeGrid> grid_;
    std::shared_ptr<platform::ui::Button> findAllButton_;
    std::shared_ptr<::ui::ProgressHud> hud_;
};

}  // namespace app
