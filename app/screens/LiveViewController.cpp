/*
 * Builds the live tab from the list panel, in managing mode, and the type grid. Both collection
 * views fill the view, and the list stays on top until the find-all button toggles them. The add
 * button appears only when the session's Permissions list holds the posting right, and it opens
 * the panel's form with an empty record. Titles are set on each appearance, while the grid and the
 * newest list page are refreshed each time the view has appeared.
 */
#include "app/screens/LiveViewController.h"

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/ProgressHud.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {

// The rights come as a list of names; a dictionary of codes carries no names.
bool mayPost(const Value& session) {
    // Only string entries equal to "发帖" count. A missing or non-array Permissions gives false, so
    // no add button is shown.
    const Value rights = session.get("Permissions");
    for (std::size_t i = 0; rights.isArray() && i < rights.count(); ++i)
        if (rights.at(i).isString() && rights.at(i).string() == "发帖") return true;
    return false;
}

}  // namespace

void LiveViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    view()->setBackgroundColor(pui::Color::white());
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, true);
    live::LiveListPanel::Options o;
    o.manages = true;
    panel_ = live::LiveListPanel::create(weakSelf<LiveViewController>(), hud_, o);
    grid_ = live::LiveTypeGrid::create(weakSelf<LiveViewController>(), hud_, true, false);
    for (const auto& cv : {grid_->collectionView(), panel_->collectionView()}) {
        cv->setFrame(view()->bounds());
        view()->insertSubview(cv, 0);
    }
    grid_->collectionView()->setHidden(true);
    // A page reply also ends the grid's pull.
    std::weak_ptr<live::LiveTypeGrid> grid = grid_;
    // The panel's callback holds the grid weakly so it does not keep the grid alive.
    panel_->onEndRefreshing = [grid] {
        if (auto g = grid.lock()) g->endRefreshing();
    };

    std::weak_ptr<LiveViewController> weak = weakSelf<LiveViewController>();
    findAllButton_ = live::makeFindAllButton([weak](pui::Button&) {
        if (auto s = weak.lock()) s->actionFindAll();
    });
    std::vector<pui::BarButtonItemRef> items{pui::BarButtonItem::fixedSpace(0),
                                             pui::BarButtonItem::withCustomView(findAllButton_)};
    // Checked once at load, so a change of rights later in the session neither adds nor removes
    // the button.
    if (mayPost(SharedManager::manager().values())) {
        auto add = pui::BarButtonItem::withImage(platform::media::Image::named("添加白色.png"),
                                                 pui::BarButtonItemStyle::Plain, [weak](pui::BarButtonItem&) {
                                                     if (auto s = weak.lock()) s->actionAdd();
                                                 });
        // addButton_ stays null when the user lacks the right, or when the item's view is not a
        // Button.
        addButton_ = std::dynamic_pointer_cast<pui::Button>(add->view());
        items.push_back(add);
    }
    navigationItem().setRightBarButtonItems(items);
}

void LiveViewController::viewWillAppear(bool animated) {
    RootTabBarViewController::viewWillAppear(animated);
    setTitle("直播");
    navigationItem().setTitle("看直播");
}

void LiveViewController::viewDidAppear(bool animated) {
    RootTabBarViewController::viewDidAppear(animated);
    grid_->refreshLiveTypeListToTable();
    panel_->getLiveList(true);
}

void LiveViewController::actionFindAll() {
    live::toggleFindAll(*findAllButton_, *panel_->collectionView(), *grid_->collectionView());
}

// The form is opened with an empty record.
void LiveViewController::actionAdd() { panel_->showForm(Value(), true); }

void LiveViewController::actionBack() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void LiveViewController::refresh() {
    // When the client is not initialised, the grid's pull ends at once instead of waiting for a
    // reply that was never asked for.
    if (!panel_->client()->bInit()) {
        grid_->endRefreshing();
        return;
    }
    std::weak_ptr<LiveViewController> weak = weakSelf<LiveViewController>();
    // The request waits kRefreshDelay seconds and is dropped if the controller is gone by then.
    platform::dispatch::after(kRefreshDelay, [weak] {
        if (auto s = weak.lock()) s->refreshToTable();
    });
}

void LiveViewController::refreshToTable() {
    // A throttled grid ends the pull without requesting a page.
    if (grid_->throttled()) {
        grid_->endRefreshing();
        return;
    }
    panel_->getLiveList(true);
}

}  // namespace app
