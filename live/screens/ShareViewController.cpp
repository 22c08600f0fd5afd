/*
 * Shows a picker of the groups listed under ManageUserGroups in the shared session values, keyed
 * by UserGroupID and labelled by Name. The screen keeps the picker's latest selection, and Done
 * sends item_ with that selection through ClassShareRequest. The screen is popped when the request
 * calls back.
 */
#include "live/screens/ShareViewController.h"

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/ProgressHud.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;

void ShareViewController::viewDidLoad() {
    setTitle("分享");
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    view()->setBackgroundColor(pui::Color::white());
    const Value groups = app::arrayForKey(app::SharedManager::manager().values(), "ManageUserGroups");
    pvc_ = ::ui::PickerViewController::initWithItems(groups, "UserGroupID", "Name", Value::array(), true);
    pvc_->setDelegate(weakSelf<ShareViewController>());
    pvc_->view()->setFrame(view()->bounds());
    pvc_->view()->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    view()->addSubview(pvc_->view());
    // The overlay is created after the picker is added, so it sits above the picker.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    navigationItem().setRightBarButtonItem(pui::BarButtonItem::withSystemItem(
        pui::BarButtonSystemItem::Done, [weak = weakSelf<ShareViewController>()](pui::BarButtonItem&) {
            if (auto self = weak.lock()) self->actionDone();
        }));
}

void ShareViewController::pickerViewController(::ui::PickerViewController&, const Value& selectedItems) {
    // This replaces rather than merges, so classList_ always holds the picker's whole latest
    // selection; until the picker reports, it is the empty array, and Done sends it as it is.
    classList_ = selectedItems;
}

void ShareViewController::actionDone() {
    // The callback is bound weakly, so the pop is skipped if the screen has already gone.
    request_.send(item_, classList_, hud_,
                  platform::bindWeak(weakSelf<ShareViewController>(), &ShareViewController::actionReturn));
}

void ShareViewController::actionReturn() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace live
