#pragma once
// "消息" and "联系人" under one segmented control: the private-message list
// (MessagesView) and a contacts tree of the user's classes of its own (not the
// shared one), from which a member's page starts a private chat. Opened from
// the message tab's menu and from the latest list's private entry.

#include <memory>

#include "app/screens/AddressView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ViewController.h"

namespace messages {
class MessagesView;
}

namespace app {

class GuysViewController : public platform::ui::ViewController, public AddressViewDelegate {
public:
    GuysViewController();
    ~GuysViewController() override;

    const std::shared_ptr<messages::MessagesView>& messagesView() const { return messagesView_; }
    const std::shared_ptr<AddressView>& addressView() const { return addressView_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& segCtrl() const { return segCtrl_; }

    void segmentAction();
    void updateUserHead();
    void didInitSucessedCallback() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "GuysViewController"; }

private:
    std::shared_ptr<messages::MessagesView> messagesView_;
    std::shared_ptr<AddressView> addressView_;
    std::shared_ptr<platform::ui::SegmentedControl> segCtrl_;
    platform::ObserverSet observers_;
};

}  // namespace app
