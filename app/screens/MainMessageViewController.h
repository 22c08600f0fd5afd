#pragma once
// The message tab ("消息"). Segment " 最新 ": the latest list, mixing the newest
// posts of the user's classes (the very records of the post list), the newest
// attendance notice of each kind and one entry for the newest private message,
// with unread marks. Segment " 班级 ": the user's classes with their last post;
// a class opens its posts. The menu at the right of the bar opens the
// composer, the contacts, attendance and the cameras by the user's rights; a
// new post is sent from here. Each appearance checks the client in with the
// server (which may offer the successor app) and, once, reminds a user
// without an avatar to set one.
//
// Post-list loads carry a generation: a load asked for while one runs only
// ends its control, and a reply whose generation is no longer the running one
// (the list was emptied and loaded anew meanwhile) changes nothing. Pages are
// also de-duplicated by PostID, so no row is ever shown twice.

#include <cstdint>
#include <memory>
#include <string>

#include "app/screens/RootTabBarViewController.h"
#include "core/UserService.h"
#include "messages/screens/MainMenuViewController.h"
#include "messages/screens/ReplyViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "ui/LoadMoreTableView.h"

namespace chat {
class ChatSession;
}  // namespace chat
namespace ui {
class PullRefreshControl;
}  // namespace ui
namespace messages {
class MessageService;
}
namespace ui {
class MyImageView;
class ProgressHud;
}  // namespace ui

namespace app {

class MainMessageViewController : public RootTabBarViewController,
                                  public platform::ui::TableViewDataSource,
                                  public platform::ui::TableViewDelegate,
                                  public ::ui::LoadMoreTableViewDelegate,
                                  public messages::MainMenuViewControllerDelegate,
                                  public messages::ReplyViewControllerDelegate,
                                  public UserServiceDelegate,
                                  public platform::ui::AlertViewDelegate {
public:
    static constexpr int kPullCount = 30;
    static constexpr double kListTimeout = 8;
    static constexpr double kCheckInTimeout = 60;
    static constexpr double kPostTimeout = 60;
    static constexpr double kMenuWidth = 160;
    static constexpr const char* kUpgradeMessage = "Torvane已升级为Mirelka,请下载安装";
    static constexpr const char* kUpgradeButton = "前往下载";

    MainMessageViewController();
    ~MainMessageViewController() override;

    // ---- State.
    const platform::Value& messageList() const { return messageList_; }
    const platform::Value& allMessageList() const { return allMessageList_; }
    const platform::Value& checkingList() const { return checkingList_; }
    const platform::Value& classList() const { return classList_; }
    bool isMessageListLoading() const { return loadingGeneration_ != 0; }
    bool isGetMessageDetails() const { return isGetMessageDetails_; }
    bool isAlertChangeHead() const { return isAlertChangeHead_; }
    const std::string& redirectURL() const { return redirectURL_; }
    // Times the post list was emptied and loaded anew (avatar or name changed).
    int reloadCount() const { return reloads_; }

    // ---- Views.
    const std::shared_ptr<::ui::LoadMoreTableView>& messageTableView() const { return messageTableView_; }
    const std::shared_ptr<platform::ui::TableView>& classTableView() const { return classTableView_; }
    const std::shared_ptr<ui::PullRefreshControl>& messageRefreshControl() const { return messageRefresh_; }
    const std::shared_ptr<ui::PullRefreshControl>& classRefreshControl() const { return classRefresh_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<messages::MainMenuViewController>& mainMenuViewController() const { return menu_; }
    const std::shared_ptr<chat::ChatSession>& chatVC() const { return chatVC_; }
    const std::shared_ptr<platform::ui::AlertView>& upgradeAlert() const { return upgradeAlert_; }

    // ---- Operations.
    void segmentedControlValueChanged();
    void switchDisplay();
    void refreshMessage() { loadMessage(true); }
    void loadMoreMessage() { loadMessage(false); }
    void loadMessage(bool refresh);
    void loadStudentCheckingList(std::uint64_t generation);
    void updateChecking();
    void loadPrivateMessage(bool reload);
    void receiveChattingMessageListNotification(const platform::Notification& n);
    void getMessageDetailsAtIndex(std::size_t index, const platform::Value& item);
    void refreshClass();
    void actionMenu();
    void hideMenu();
    // Opens a class's posts (the class rows' segue "showClassMessageList").
    void showClassMessageList(std::size_t row);
    // The client check-in, and the avatar reminder (once per life of the tab).
    void checkIn();
    void remindAvatar();

    // ---- Sending a post from the tab.
    void sendPostCallback(platform::Value outItem, const messages::PostImageList& imageList,
                          const std::shared_ptr<::ui::MyImageView>& video) override;
    // author: the UserID that sends, whose draft a failure leaves.
    void doSendPost(const platform::Value& outItem, const messages::PostImageList& imageList,
                    const std::optional<std::string>& videoInfo, const std::shared_ptr<::ui::MyImageView>& video,
                    std::uint64_t author);
    void initVideoUpload(const std::shared_ptr<::ui::MyImageView>& video, const platform::Value& outItem,
                         std::uint64_t author);

    // ---- Menu, user service, alert.
    void mainMenuViewController(messages::MainMenuViewController& menu, std::uint64_t options) override;
    void userServiceDidGetUserInfoList(UserService& service, const platform::Value& userInfoList,
                                       const platform::Value& userIDList) override;
    void clickedButtonAtIndex(platform::ui::AlertView& alert, long index) override;

    // ---- Notifications.
    void receiveMessageDeleteNotification(const platform::Notification& n);
    void receiveMessageUpdateNotification(const platform::Notification& n);
    void recevieHeadDidChangeNotification(const platform::Notification& n) override;
    void recevieNicknameViewControllerNotification(const platform::Notification& n) override;

    // ---- Tables.
    int numberOfRowsInSection(platform::ui::TableView& table, int) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    void loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView&) override { loadMoreMessage(); }
    void scrollViewDidScroll1(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "MainMessageViewController"; }

private:
    void reloadAll();
    void openRedirectURL();

    platform::Value messageList_ = platform::Value::array();
    platform::Value allMessageList_ = platform::Value::array();
    platform::Value checkingList_ = platform::Value::array();
    platform::Value classList_ = platform::Value::array();
    std::uint64_t generation_ = 0, loadingGeneration_ = 0;
    bool isGetMessageDetails_ = false;
    bool isAlertChangeHead_ = false;
    std::string redirectURL_;
    int reloads_ = 0;

    std::shared_ptr<::ui::LoadMoreTableView> messageTableView_;
    std::shared_ptr<platform::ui::TableView> classTableView_;
    std::shared_ptr<ui::PullRefreshControl> messageRefresh_, classRefresh_;
    std::shared_ptr<platform::ui::SegmentedControl> segmentedControl_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::unique_ptr<messages::MessageService> messageService_;
    std::shared_ptr<UserService> userService_;
    std::shared_ptr<chat::ChatSession> chatVC_;
    std::shared_ptr<messages::MainMenuViewController> menu_;
    std::shared_ptr<platform::ui::AlertView> upgradeAlert_;
    platform::ObserverSet observers_;
};

}  // namespace app
