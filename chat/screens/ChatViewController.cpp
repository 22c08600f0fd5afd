#include "chat/screens/ChatViewController.h"

#include <unordered_map>

#include "app/core/SharedManager.h"
#include "ui/ProgressHud.h"

namespace chat {

std::shared_ptr<ChatViewController> ChatViewController::create(std::shared_ptr<app::SharedManager> sm,
                                                                std::string nibName) {
    auto c = std::make_shared<ChatViewController>(std::move(sm), std::move(nibName));
    c->session_->setListener(std::shared_ptr<ChatSessionListener>(c, static_cast<ChatSessionListener*>(c.get())));
    // The answers about senders are the screen's to show.
    if (const auto& service = c->session_->userService())
        service->setDelegate(
            std::shared_ptr<app::UserServiceDelegate>(c, static_cast<app::UserServiceDelegate*>(c.get())));
    return c;
}

ChatViewController::ChatViewController(std::shared_ptr<app::SharedManager> sm, std::string nibName)
    : platform::ui::ViewController(std::move(nibName)), session_(ChatSession::create(std::move(sm))) {
    // Observers of the notifications know the screen, not its session.
    session_->setNotificationSender(this);
}

ChatViewController::~ChatViewController() {
    // Someone else may still hold the session: it must not post in a dead name.
    session_->setNotificationSender(nullptr);
}

const std::shared_ptr<::ui::ProgressHud>& ChatViewController::hud() {
    if (!hud_) hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    return hud_;
}

const std::vector<std::shared_ptr<MessageFrame>>& ChatViewController::messageFrameBuffer() const {
    if (framesVersion_ == session_->messagesVersion()) return messageFrameBuffer_;
    // A message still buffered keeps its frame; a new one gets a new frame.
    std::unordered_multimap<const Message*, std::shared_ptr<MessageFrame>> old;
    for (auto& f : messageFrameBuffer_) old.emplace(f->message().get(), std::move(f));
    messageFrameBuffer_.clear();
    for (const auto& m : session_->messages()) {
        if (auto it = old.find(m.get()); it != old.end()) {
            messageFrameBuffer_.push_back(std::move(it->second));
            old.erase(it);
            continue;
        }
        auto frame = std::make_shared<MessageFrame>();
        frame->setMessage(m);
        messageFrameBuffer_.push_back(std::move(frame));
    }
    framesVersion_ = session_->messagesVersion();
    return messageFrameBuffer_;
}

void ChatViewController::getRecordsByTimeCallback(const platform::Bytes& body) {
    if (hud_) hud_->hide(false);
    session_->handleRecordsByTime(body);
}

// ---- ChatSessionListener.

void ChatViewController::chatSessionWillWait(ChatSession&) { hud()->showIndeterminate(); }

void ChatViewController::chatSessionDidStopWaiting(ChatSession&, bool animated) {
    // Only an overlay that was ever shown has anything to hide.
    if (hud_) hud_->hide(animated);
}

void ChatViewController::chatSessionShowFailure(ChatSession&, const std::string& text) {
    hud()->showMsgThenHide(text);
}

void ChatViewController::chatSessionRefreshList(ChatSession&, bool scrollToBottom, bool animated) {
    refreshList(scrollToBottom, animated);
}

void ChatViewController::chatSessionEndRefresh(ChatSession&) { endRefresh(); }

void ChatViewController::chatSessionRecordsByTime(ChatSession&, const platform::Bytes& body) {
    if (auto d = delegate_.lock()) d->getRecordsByTimeCallback(*this, body);
}

}  // namespace chat
