#pragma once
// The private-message list: one row per conversation partner with the last
// message, fetched from the chat server by a chat client without a screen. It
// follows the chat's notifications (a new message moves its partner to the
// top), marks rows newer than what the chat last saw, keeps a summary of the
// newest conversation ("LastPrivateMsg") and opens the private chat of a
// tapped row.
//
// A fetch that never answers (the chat server is not there) gives up after
// kGiveUpSeconds: the client is stopped and the spinner goes, so the list is
// never left waiting; the next showing fetches again.

#include <memory>

#include "core/UserService.h"
#include "messages/PrivateMsgList.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace app {
class SharedManager;
}
namespace chat {
class ChatSession;
class Message;
}  // namespace chat
namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class NavigationController;
}
namespace ui {
class ProgressHud;
}

namespace messages {

class MessageService;

class MessagesView : public platform::ui::View,
                     public platform::ui::TableViewDataSource,
                     public platform::ui::TableViewDelegate,
                     public app::UserServiceDelegate {
public:
    static constexpr double kGiveUpSeconds = 20;

    // The frame and the session holder (null: the shared one); call init() once
    // made (create() does).
    static std::shared_ptr<MessagesView> create(platform::Rect frame, std::shared_ptr<app::SharedManager> sm = nullptr);
    explicit MessagesView(platform::Rect frame, std::shared_ptr<app::SharedManager> sm);
    ~MessagesView() override;

    void setFrame(const platform::Rect& frame, const std::shared_ptr<platform::ui::NavigationController>& navigation);
    using platform::ui::View::setFrame;
    // Becoming visible fetches the list until one has arrived.
    void setHiddenAndFetch(bool hidden);
    void getPrivateMagList();

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const MessageRows& showList() const { return showList_; }
    bool bInit() const { return bInit_; }
    const std::shared_ptr<chat::ChatSession>& chattingVC() const { return chattingVC_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    // ---- Notifications and steps.
    void didUpdatePrivateMsg(const platform::Notification& n);
    void didUpdatePrivateMsgList(const platform::Notification& n);
    void didUpdateUserInfoList(const platform::Notification&);
    void updateHidden(const platform::Notification& n);
    void UpdateMainViewForPriMsg();
    void checkMsgUpdate();

    // ---- Table and user service.
    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(showList_.size()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    void userServiceDidGetUserInfoList(app::UserService& service, const platform::Value& userInfoList,
                                       const platform::Value& userIDList) override;

    const char* className() const override { return "MessagesView"; }

private:
    void init();
    void giveUp();
    bool takePartnerFromItsRow(chat::Message& message);

    std::shared_ptr<app::SharedManager> sm_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    MessageRows showList_;
    std::weak_ptr<platform::ui::NavigationController> navigation_;
    std::shared_ptr<chat::ChatSession> chattingVC_;
    std::shared_ptr<app::UserService> userService_;
    std::unique_ptr<MessageService> messageService_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::unique_ptr<platform::dispatch::Timer> giveUpTimer_;
    bool bInit_ = false;
    platform::ObserverSet observers_;
};

}  // namespace messages
