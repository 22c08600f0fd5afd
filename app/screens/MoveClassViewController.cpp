/*
 * Sizes its view to the screen, titles it by addressViewType_, and on each appearance moves the
 * one shared AddressView into itself.
 */
#include "app/screens/MoveClassViewController.h"

#include "app/screens/AddressView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace app {

void MoveClassViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setFrame(platform::ui::Screen::main().bounds());
    switch (addressViewType_) {
        case AddressView::ClassTransfer:
            setTitle("班级调班");
            break;
        case AddressView::MoveClass:
            setTitle("移动班级");
            break;
        default:
            setTitle("选择用户");
            break;
    }
}

void MoveClassViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The single AddressView is reframed with this page's type and navigation controller, and then
    // added here each time the page appears.
    auto address = AddressView::instance();
    address->setFrame(view()->bounds(), addressViewType_, navigationController());
    view()->addSubview(address);
}

}  // namespace app
