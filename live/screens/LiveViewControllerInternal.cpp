/*
 * Builds the pushed list of one live type. The "Main" scene is registered to create it, and the
 * view then gets a LiveListPanel configured from the mode, shared flag and type set before load.
 * The panel sits beneath the progress overlay and fetches its list each time the screen appears.
 * Mode 1 sets the title "我的收藏", mode 2 sets the type's Name, and any other mode sets no title.
 */
#include "live/screens/LiveViewControllerInternal.h"

#include "core/NSDictionaryHelper.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"

namespace live {

namespace pui = platform::ui;

void LiveViewControllerInternal::registerInterfaceFile() {
    pui::InterfaceFiles::registerController("Main", kIdentifier, [](pui::Storyboard&) -> pui::ViewControllerRef {
        return LiveViewControllerInternal::create();
    });
}

void LiveViewControllerInternal::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(pui::Color::white());
    // The options are read only here, so a mode, shared flag or type set after the view loads
    // never reaches the panel.
    LiveListPanel::Options o;
    o.liveViewType = liveViewType_;
    o.isShared = isShared_;
    o.liveType = liveType_;
    // Only the live tab manages broadcasts; this screen is opened in mode 2.
    o.manages = false;
    // A plain overlay; the list goes under it.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    panel_ = LiveListPanel::create(weakSelf<LiveViewControllerInternal>(), hud_, o);
    panel_->collectionView()->setFrame(view()->bounds());
    // Index 0 places the list behind every existing subview, so the overlay created above stays on
    // top.
    view()->insertSubview(panel_->collectionView(), 0);
}

void LiveViewControllerInternal::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (liveViewType_ == 1)
        setTitle("我的收藏");
    else if (liveViewType_ == 2)
        setTitle(app::stringForKey(liveType_, "Name"));
}

void LiveViewControllerInternal::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // This runs on every appearance, including a return from a screen pushed on top, so the list
    // is fetched again each time.
    panel_->getLiveList(true);
}

void LiveViewControllerInternal::actionBack() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void LiveViewControllerInternal::actionAdd() { panel_->showForm(platform::Value(), true); }

}  // namespace live
