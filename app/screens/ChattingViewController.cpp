/*
 * Keeps the chat session contract around a plain view controller: the title comes from CRName, a
 * StopChat notification or destruction stops the chat, and destruction also resets CRType to 0.
 */
#include "app/screens/ChattingViewController.h"

#include "app/core/NSDictionaryHelper.h"
#include "app/core/SharedManager.h"

namespace app {

ChattingViewController::ChattingViewController(std::string nibName, SharedManager& sm)
    : ViewController(std::move(nibName)), sm_(sm) {
    setTitle(stringForKey(sm_.values(), "CRName"));
    // Observed from creation: a chat may be stopped before the screen shows.
    observers_.observe(StopChatNotification, [this](const platform::Notification&) { stopChat(); });
}

ChattingViewController::~ChattingViewController() {
    // Observers go first so no StopChat callback can run during destruction.
    observers_.clear();
    stopChat();
    sm_.values().set("CRType", platform::Value(0));
}

void ChattingViewController::viewDidLoad() { ViewController::viewDidLoad(); }

void ChattingViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    started_ = true;
}

}  // namespace app
