/*
 * Builds the discover tab from the live subsystem's list panel, set to shared broadcasts pulled
 * kPullCount at a time, and from its type grid. The find-all button in the bar toggles between the
 * two. Each appearance refreshes the grid's types and asks the panel for its newest page.
 */
#include "app/screens/FindViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"
#include "ui/ProgressHud.h"

namespace app {

namespace pui = platform::ui;

void FindViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("发现");
    navigationItem().setTitle("云课堂");
    view()->setBackgroundColor(pui::Color::white());
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    live::LiveListPanel::Options o;
    o.isShared = true;
    o.pullCount = kPullCount;
    panel_ = live::LiveListPanel::create(weakSelf<FindViewController>(), hud_, o);
    grid_ = live::LiveTypeGrid::create(weakSelf<FindViewController>(), hud_, false, true);
    // Both views fill the view and are inserted at index 0, beneath anything added to it. The
    // panel goes in second, so it ends up lowest; only the grid is hidden, which leaves the list
    // showing.
    for (const auto& cv : {grid_->collectionView(), panel_->collectionView()}) {
        cv->setFrame(view()->bounds());
        view()->insertSubview(cv, 0);
    }
    grid_->collectionView()->setHidden(true);

    std::weak_ptr<FindViewController> weak = weakSelf<FindViewController>();
    // The closure holds the controller weakly, so the bar button does not keep it alive.
    findAllButton_ = live::makeFindAllButton([weak](pui::Button&) {
        if (auto s = weak.lock()) s->actionFindAll();
    });
    navigationItem().setRightBarButtonItems(
        {pui::BarButtonItem::fixedSpace(0), pui::BarButtonItem::withCustomView(findAllButton_)});
}

void FindViewController::viewWillAppear(bool animated) {
    RootTabBarViewController::viewWillAppear(animated);
    grid_->refreshLiveTypeListToTable();
    panel_->getLiveList(true);
}

void FindViewController::actionFindAll() {
    live::toggleFindAll(*findAllButton_, *panel_->collectionView(), *grid_->collectionView());
}

}  // namespace app
