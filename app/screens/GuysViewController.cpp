/*
 * Hosts the private-message list and the contacts tree at the same frame under a segmented title
 * control, showing one at a time. The segment's value drives segmentAction, which passes each view
 * its hidden state. A "HeadUpdate" notification reloads the contacts table, and the contacts
 * view's init callback reloads the message table. The title control is hidden while the screen
 * disappears and shown again on each appearance.
 */
#include "app/screens/GuysViewController.h"

#include "messages/screens/MessagesView.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"

namespace app {

namespace pui = platform::ui;

GuysViewController::GuysViewController() = default;
GuysViewController::~GuysViewController() = default;

void GuysViewController::viewDidLoad() {
    pui::ViewController::viewDidLoad();
    view()->setBackgroundColor(pui::Color::white());
    auto weak = weakSelf<GuysViewController>();
    // The observer is bound weakly to the controller.
    observers_.observe("HeadUpdate", platform::bindWeak(weak, [](GuysViewController& s, const platform::Notification&) {
                           s.updateUserHead();
                       }));

    const auto screen = pui::Screen::main().bounds();
    // The default of 49 applies when there is no tab bar controller. The frame leaves 64 points at
    // the top plus the tab bar; for example, a 568-point screen with a 49-point bar gives 455.
    double tabBarHeight = 49;
    if (auto tabs = tabBarController()) tabBarHeight = tabs->tabBar()->frame().size.height;
    const platform::Rect frame{0, 0, screen.size.width, screen.size.height - 64 - tabBarHeight};
    messagesView_ = messages::MessagesView::create(frame);
    // The message list is requested before it is first shown.
    messagesView_->getPrivateMagList();
    messagesView_->setFrame(frame, navigationController());
    view()->addSubview(messagesView_);
    // Both views start hidden; viewWillAppear reveals the one that matches the selected segment.
    messagesView_->setHidden(true);

    addressView_ = AddressView::create(frame);
    addressView_->setFrame(frame, AddressView::Browse, navigationController());
    // The contacts view reports back through didInitSucessedCallback.
    addressView_->setDelegate(weak);
    view()->addSubview(addressView_);
    addressView_->setHidden(true);

    segCtrl_ = pui::SegmentedControl::create({" 消息 ", "联系人"});
    segCtrl_->sizeToFit();
    segCtrl_->setTintColor(pui::Color::fromWhite(223 / 255.0));
    // Index 0 is the default, so the first appearance shows the message list.
    segCtrl_->setSelectedSegmentIndex(0);
    segCtrl_->addTarget(
        this, pui::ControlEvent::ValueChanged,
        platform::bindWeak(weak, [](GuysViewController& s, pui::Control&, pui::ControlEvent) { s.segmentAction(); }));
    navigationItem().setTitleView(segCtrl_);
}

void GuysViewController::viewWillAppear(bool animated) {
    pui::ViewController::viewWillAppear(animated);
    segCtrl_->setHidden(false);
    // Rerunning segmentAction on every appearance applies the current segment again.
    segmentAction();
}

void GuysViewController::viewWillDisappear(bool animated) {
    pui::ViewController::viewWillDisappear(animated);
    // The control lives in the navigation item's title and is hidden while this screen goes away.
    segCtrl_->setHidden(true);
}

void GuysViewController::segmentAction() {
    // At index 0 the contacts view gets hidden = true and the message view hidden = false; index 1
    // reverses both.
    const bool messages = segCtrl_->selectedSegmentIndex() == 0;
    addressView_->setHiddenAndLoad(messages);
    messagesView_->setHiddenAndFetch(!messages);
}

void GuysViewController::updateUserHead() {
    // This check and the one below skip the reload when a callback arrives before viewDidLoad has
    // created the views.
    if (addressView_) addressView_->tableView()->reloadData();
}

void GuysViewController::didInitSucessedCallback() {
    if (messagesView_) messagesView_->tableView()->reloadData();
}

}  // namespace app
