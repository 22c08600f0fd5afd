#pragma once
// The chat screen container other screens push or embed to open a chat: it
// hosts one ChatViewController, creates the local chat tables and the current
// room's row, starts the chat once (again after "StopChat"), stops it in the
// background and restarts it when the app is active again while it is the
// visible top screen, presents the full-size picture viewer, and passes the
// chat's full-screen and records requests on to its owner. Going away stops
// the chat and leaves CRType 0 in the session, unless a newer chat was opened
// meanwhile. The newest ids the chat has seen reach the disk when the app goes
// to the background or ends.
//
// The opener sets the chat keys with ChatEntry::open first. Main thread only;
// create with create().

#include <cstdint>
#include <memory>
#include <string>

#include "chat/screens/ChatViewController.h"
#include "chat/screens/ImageViewerViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}
namespace platform {
class Database;
class ObserverSet;
}  // namespace platform

namespace chat {

// Posted by screens outside the chat before another chat opens.
inline constexpr const char* StopChatNotification = "StopChat";

class ChattingViewController : public platform::ui::ViewController,
                               public ChatViewControllerDelegate,
                               public ImageViewerViewControllerDelegate,
                               public ChatRoomListViewControllerDelegate {
public:
    static constexpr const char* kNibName = "ChattingView_iPhone";
    static constexpr const char* kRecordsTitle = "会商记录详情";

    // A chat (item: nothing) or, with an item {"BeginTime", "EndTime"}, a span.
    static std::shared_ptr<ChattingViewController> create(std::string nibName, std::shared_ptr<app::SharedManager> sm,
                                                          platform::Value item = {});
    // The records screen: the span's messages fetched through a running chat.
    static std::shared_ptr<ChattingViewController> create(std::string nibName, std::shared_ptr<app::SharedManager> sm,
                                                          std::shared_ptr<ChattingViewController> chattingVC,
                                                          platform::Value item);
    ChattingViewController(std::string nibName, std::shared_ptr<app::SharedManager> sm, platform::Value item);
    ~ChattingViewController() override;

    const std::shared_ptr<ChatViewController>& chatVC() const { return chatVC_; }
    const std::shared_ptr<ImageViewerViewController>& imageViewerVC() const { return imageViewerVC_; }
    const platform::Value& item() const { return item_; }
    bool isDisplayingImage() const { return isDisplayingImage_; }
    // The chat has been started for this container.
    bool bInit() const { return bInit_; }
    bool inputViewHidden() const { return inputViewHidden_; }
    void setInputViewHidden(bool hidden) { inputViewHidden_ = hidden; }
    std::shared_ptr<ChattingViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // The stamp of the chat-entry keys this container was made under (ChatEntry).
    std::uint64_t entryStamp() const { return entryStamp_; }
    void setDelegate(std::weak_ptr<ChattingViewControllerDelegate> d) { delegate_ = std::move(d); }

    void startChat();
    // The latest private messages, fetched by the hosted chat.
    void getPrivateMsg();
    void getRecordsByTime(const std::string& beginTime, const std::string& endTime);
    void setTableViewFrame();
    void sendNotifyCallback(const std::string& text);
    void actionUserInfo() {}

    // ---- ChatViewControllerDelegate.
    void showRawImageCallback(const ImageViewerRequest& request) override;
    void getRecordsByTimeCallback(ChatViewController& sender, const platform::Bytes& body) override;
    void fullScreenCallback() override;
    // ---- ImageViewerViewControllerDelegate.
    void hideRawImageCallback() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "ChattingViewController"; }

private:
    void didEnterBackground();
    void didBecomeActive();
    bool isVisibleTop() const;

    std::shared_ptr<app::SharedManager> sm_;
    platform::Value item_;
    std::shared_ptr<ChattingViewController> chattingVC_;
    std::shared_ptr<ChatViewController> chatVC_;
    std::shared_ptr<ImageViewerViewController> imageViewerVC_;
    std::unique_ptr<platform::Database> db_;
    std::unique_ptr<platform::ObserverSet> observers_;
    std::weak_ptr<ChattingViewControllerDelegate> delegate_;
    bool isDisplayingImage_ = false;
    bool bInit_ = false;
    bool inputViewHidden_ = false;
    bool appeared_ = false;
    std::uint64_t entryStamp_ = 0;
    platform::Size laidOutSize_;
};

}  // namespace chat
