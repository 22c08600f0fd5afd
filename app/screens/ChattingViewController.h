#pragma once
// The chat screen container as the account pages need it. Until the chat
// subsystem's screen takes its place it keeps the session contract: the title
// is the session's CRName at creation, "StopChat" stops the chat, and going
// away stops the chat and sets CRType back to 0. The chat itself, described by
// the chat-entry keys (CRType, CRID, CRName, UserData, bLiveChat), is marked
// started once the screen shows.

#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace app {

class SharedManager;

inline constexpr const char* StopChatNotification = "StopChat";

class ChattingViewController : public platform::ui::ViewController {
public:
    // The nib is "ChattingView_iPhone"; the bundle is always the main one.
    ChattingViewController(std::string nibName, SharedManager& sm);
    ~ChattingViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    bool isChatStarted() const { return started_; }
    void stopChat() { started_ = false; }

    const char* className() const override { return "ChattingViewController"; }

private:
    SharedManager& sm_;
    bool started_ = false;
    platform::ObserverSet observers_;
};

}  // namespace app
