#pragma once
// The chat screen. Its client side (connection, login, join, heartbeat, send
// queue, pushes, the buffer and the local tables) is the ChatSession it owns and
// listens to; the operations and state below forward to it. The screen side:
// the conversation table with one MessageFrame per buffered message, the input
// bar with its five input modes, the emoji and add boards in the 216-point strip
// below the bar, sending text, hold-to-talk voice messages and their playback,
// pictures from the library and the camera, HD clips, the full-size picture,
// pull-down history, private-chat creation and the senders' names and heads.
//
// Views come from the interface file "ChatView" (registerChatInterfaceFiles).
// Main thread only; reports of the recorder and the player arrive on their own
// threads and are handled on the main queue. Create with create() (the object
// lives in a shared_ptr).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChatSession.h"
#include "chat/screens/ChatRoomListViewController.h"
#include "chat/screens/MessageCell.h"
#include "chat/screens/MessageFrame.h"
#include "chat/screens/UserListViewController.h"
#include "core/UserService.h"
#include "platform/media/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/AVFileRecorderViewController.h"

namespace app {
class SharedManager;
}

namespace platform {
class ObserverSet;
}

namespace platform::ui {
class Button;
class ImageView;
class PageControl;
class ScrollView;
class TapGestureRecognizer;
}  // namespace platform::ui

namespace ui {
class PullRefreshControl;
class ImageActionSheet;
class ProgressHud;
struct ImageActionSheetVideoInfo;
}  // namespace ui

namespace chat {

class ChatViewController;
class ChattingViewController;
struct ImageViewerRequest;

// Every message is optional; the screen holds its delegate weakly.
class ChatViewControllerDelegate {
public:
    virtual ~ChatViewControllerDelegate() = default;
    virtual void showVoiceBoardCallback() {}
    virtual void hideVoiceBoardCallback() {}
    virtual void showEmojiBoardCallback() {}
    virtual void hideEmojiBoardCallback() {}
    virtual void showAddBoardCallback() {}
    virtual void hideAddBoardCallback() {}
    // YES while a voice message is recorded or played.
    virtual void muteCallback(bool mute) {}
    // The full-size picture of a picture message is wanted.
    virtual void showRawImageCallback(const ImageViewerRequest& request) {}
    // The unchanged body of a records-by-time reply.
    virtual void getRecordsByTimeCallback(ChatViewController& sender, const platform::Bytes& body) {}
    virtual void fullScreenCallback() {}
};

// What a chat container tells its owner (the broadcast page; a records screen's
// chat screen). Every message is optional.
class ChattingViewControllerDelegate {
public:
    virtual ~ChattingViewControllerDelegate() = default;
    virtual void getRecordsByTimeCallback(const platform::Bytes& body) {}
    virtual void fullScreenCallback() {}
};

// The input modes of the bar.
enum ChatInputMode : int {
    ChatInputModeNone = 0,
    ChatInputModeKeyboard = 1,
    ChatInputModeEmoji = 2,
    ChatInputModeAdd = 3,
    ChatInputModeVoice = 4,
};

class ChatViewController : public platform::ui::ViewController,
                           public ChatSessionListener,
                           public app::UserServiceDelegate,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public platform::ui::TextFieldDelegate,
                           public MessageCellDelegate,
                           public ::ui::AVFileRecorderViewControllerDelegate,
                           public UserListViewControllerDelegate,
                           public ChatRoomListViewControllerDelegate,
                           public ChattingViewControllerDelegate {
public:
    // Posted after senders' names and heads came in (default centre).
    static constexpr const char* kUpdateUserInfoList = "UpdateUserInfoList";

    static constexpr const char* kNotSignedInText = "您尚未登录,不可发送消息.";
    static constexpr const char* kTooLongText = "您输入的消息太长啦!";
    static constexpr const char* kNotConnectedText = "暂时未能连接服务器,请稍候再试.";
    static constexpr const char* kRecordFailedText = "录音失败,请重试.";
    static constexpr const char* kRecordTooShortText = "录音时间太短,请重试.";
    static constexpr const char* kTalkTitle = "按住 说话";
    static constexpr const char* kTalkHighlightedTitle = "松开 结束";
    static constexpr std::size_t kMaxTextLength = 300;
    // The strip below the input bar that holds the boards.
    static constexpr double kBoardHeight = 216;
    static constexpr double kInputBarHeight = 46;
    static constexpr double kBoardAnimationDuration = 0.25;
    static constexpr double kHDMaximumDuration = 30;
    static constexpr double kPictureWidth = 640;
    static constexpr double kJpegQuality = 0.8;
    static constexpr double kCreateRoomTimeout = 20;
    // The bar inside the recording panel that follows the sound's level.
    static constexpr int kLevelMeterTag = 7701;

    // sm: the session holder; null takes the process's shared one.
    static std::shared_ptr<ChatViewController> create(std::shared_ptr<app::SharedManager> sm = nullptr,
                                                      std::string nibName = "ChatView");
    ChatViewController(std::shared_ptr<app::SharedManager> sm, std::string nibName);
    ~ChatViewController() override;

    // The client this screen shows; sending goes through its operations for
    // what the user gave (sendText, sendPicture, sendVoice, sendVideo).
    const std::shared_ptr<ChatSession>& session() const { return session_; }

    // ---- What owners ask of the chat (the session's operations).
    void startChat(bool join) { session_->startChat(join); }
    void startChat() { session_->startChat(); }
    void stopChat() { session_->stopChat(); }
    void getRecordsByTime(const std::string& beginTime, const std::string& endTime);

    // The records screen's own handling of a records-by-time body: read like an
    // older-messages reply, kept like join messages.
    void getRecordsByTimeCallback(const platform::Bytes& body) override;
    // The records screen: the span's messages through another, running chat.
    void showRecordsByTime(const platform::Value& item, const std::shared_ptr<ChattingViewController>& chattingVC);

    // ---- What the session asks of its screen.
    // Redraws the table from the buffer: time rows by minute, names asked for.
    void refreshList(bool scrollToBottom, bool animated);
    // Ends the pull-to-load control; clears isLoadMoring.
    void endRefresh();
    // Starts loading older messages unless a load is under way.
    void refresh();

    // ---- The input bar.
    int inputMode() const { return inputMode_; }
    void changeInputModeTo(int mode);
    // The argument is not used: the current mode decides.
    void hideBoardCallback(int unused = 0);
    void dismissKeyBoard();
    void resetUI() { dismissKeyBoard(); }
    void fullScreen();
    void actionKeyboard();
    void actionEmoji();
    void actionAdd();
    void actionVoice();
    void actionEmojiSend();
    void actionPic();
    void actionCamera();
    void actionHD();
    void actionTalkBegin();
    void actionTalkEnd();
    void actionTalkEndOutSide();
    // A tap on a key of the emoji board: its tag (-1 the delete key).
    void emojiTap(int tag);
    // Cuts the last emoji ("/" and a list name) or the last character.
    void removeText();
    // Sends the text as an own message; false when nothing was sent for a
    // reason the user can fix (empty, too long).
    bool startSendMessage(const std::string& text);
    // The user's display name for own messages.
    std::string getNickName() const;

    // ---- Voice messages.
    void startTalk();
    void stopTalk();
    void recordingFinishedWithFileName(const std::string& filePath, double interval);
    void recordingTimeout();
    void recordingStopped();
    void recordingFailed(const std::string& failureInfo, const std::string& filePath);
    void levelMeterChanged(float levelMeter);
    void sendTalk(const std::vector<platform::Value>& pathAndSeconds);
    void sendTalk(const std::string& path, double seconds);
    void playVoice(const std::string& path);
    void playingStoped();
    void muteNotify(bool mute);
    bool isRecording() const { return isRecording_; }
    bool hasRecordError() const { return hasRecordError_; }
    bool isPlaying() const { return isPlaying_; }
    // The level meter shown while a recording runs (0 to 1).
    float levelMeter() const { return levelMeter_; }

    // ---- Pictures and videos.
    void didSelectedImagesCallback(const std::vector<platform::media::Image>& images);
    void didRecordVideoCallback(const ::ui::ImageActionSheetVideoInfo& videoInfo);
    static void getInfoFromVideoFileWithUrl(const std::string& fileUrl, ::ui::ImageActionSheetVideoInfo& videoInfo);

    // ---- MessageCellDelegate.
    void playVoiceCallback(const std::string& path) override;
    void showRawImageCallback(const std::shared_ptr<Message>& message) override;
    void playVideoCallback(const std::shared_ptr<Message>& message) override;

    // ---- AVFileRecorderViewControllerDelegate.
    void avFileRecorderViewControllerCancelCallback(::ui::AVFileRecorderViewController& recorder) override;
    void avFileRecorderViewControllerFinishedCallback(::ui::AVFileRecorderViewController& recorder,
                                                      const std::string& path) override;
    void avFileRecorderViewControllerErrorCallback(::ui::AVFileRecorderViewController&, std::uint64_t,
                                                   const std::string&) override {}

    // ---- Member and room lists.
    void userSelectedCallback(const std::shared_ptr<UserInChattingRoom>& user) override;
    void userListReturnCallback() override;
    void chatRoomReturnCallback() override;

    void hiddenTitle(bool hidden) { hiddenTitle(hidden, false, true); }
    void hiddenTitle(bool hidden, bool showReturnWhenShow, bool showUserListWhenShow);

    // ---- State (the session's, but for the frames and the overlay).
    const std::shared_ptr<app::SharedManager>& sm() const { return session_->sm(); }
    std::int64_t userID() const { return session_->userID(); }
    bool isChatting() const { return session_->isChatting(); }
    // One frame per buffered message, in the buffer's order; a message keeps its
    // frame (and the frame its layout) while it stays in the buffer.
    const std::vector<std::shared_ptr<MessageFrame>>& messageFrameBuffer() const;
    bool isLoadMoring() const { return session_->isLoadMoring(); }
    void setIsLoadMoring(bool v) { session_->setIsLoadMoring(v); }
    std::shared_ptr<ChatViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ChatViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The screen's overlay (made on first use, on the view).
    const std::shared_ptr<::ui::ProgressHud>& hud();
    // Null: no user information is asked for.
    void setUserService(std::shared_ptr<app::UserService> service);
    const std::shared_ptr<app::UserService>& userService() const { return session_->userService(); }
    bool titleIsHidden() const { return titleIsHidden_; }

    // The emoji list ({"Name", "Image"} dictionaries in file order) and its pictures.
    const platform::Value& emojiData() const { return emojiData_; }
    const std::vector<platform::media::Image>& emojiBuffer() const { return emojiBuffer_; }
    // The keys of the emoji board in slot order.
    const std::vector<std::shared_ptr<platform::ui::ImageView>>& emojiKeys() const { return emojiKeys_; }

    // The views of "ChatView".
    struct Outlets {
        std::shared_ptr<platform::ui::View> barContainerView;
        std::shared_ptr<platform::ui::ImageView> chatbg;
        std::shared_ptr<platform::ui::Button> btnVoice;
        std::shared_ptr<platform::ui::TextField> tfInput;
        std::shared_ptr<platform::ui::Button> btnTalk;
        std::shared_ptr<platform::ui::Button> btnEmoji;
        std::shared_ptr<platform::ui::Button> btnAdd;
        std::shared_ptr<platform::ui::Button> btnKeyboard;
        std::shared_ptr<platform::ui::View> emojiContainerView;
        std::shared_ptr<platform::ui::ImageView> emojiBg;
        std::shared_ptr<platform::ui::ScrollView> emojiBoard;
        std::shared_ptr<platform::ui::PageControl> emojiPageControl;
        std::shared_ptr<platform::ui::Button> emojiSendBtn;
        std::shared_ptr<platform::ui::View> addContainerView;
        std::shared_ptr<platform::ui::Button> aioPic;
        std::shared_ptr<platform::ui::Button> aioCamera;
        std::shared_ptr<platform::ui::Button> aioHD;
        std::shared_ptr<platform::ui::TableView> tableView;
        // Shown while a voice message is recorded.
        std::shared_ptr<platform::ui::View> recordingView;
    };
    Outlets& outlets() { return outlets_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return outlets_.tableView; }
    const std::shared_ptr<platform::ui::TextField>& tfInput() const { return outlets_.tfInput; }
    const std::shared_ptr<ui::PullRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<::ui::ImageActionSheet>& imageSheet() const { return imageSheet_; }
    const std::shared_ptr<::ui::AVFileRecorderViewController>& recorder() const { return recorder_; }

    // ---- ViewController.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "ChatViewController"; }

    // ---- ChatSessionListener.
    void chatSessionWillWait(ChatSession& session) override;
    void chatSessionDidStopWaiting(ChatSession& session, bool animated) override;
    void chatSessionShowFailure(ChatSession& session, const std::string& text) override;
    void chatSessionRefreshList(ChatSession& session, bool scrollToBottom, bool animated) override;
    void chatSessionEndRefresh(ChatSession& session) override;
    void chatSessionRecordsByTime(ChatSession& session, const platform::Bytes& body) override;

    // ---- UserServiceDelegate.
    void userServiceDidGetUserInfoList(app::UserService& service, const platform::Value& userInfoList,
                                       const platform::Value& userIDList) override;

    // ---- Table, text field and scroll views.
    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    bool shouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange range,
                                       const std::string& replacement) override;
    void scrollViewWillBeginDragging(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;

    struct Bridge;

private:
    // A report of the last recording's file while the next one runs.
    bool reportsAnEarlierRecording(const std::string& filePath) const;
    void setUpViews();
    void buildEmojiBoard();
    void loadEmojiData();
    void keyBoardWillShow(const platform::Value& userInfo);
    void keyBoardWillHide(const platform::Value& userInfo);
    void slideIn(const std::shared_ptr<platform::ui::View>& board);
    void showRecording(bool recording);
    static std::shared_ptr<Bridge> makeBridge(const std::shared_ptr<ChatViewController>& owner);
    std::shared_ptr<::ui::ImageActionSheet> makeImageSheet();
    std::shared_ptr<ChatViewControllerDelegate> hostDelegate() const { return delegate_.lock(); }

    std::shared_ptr<ChatSession> session_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::weak_ptr<ChatViewControllerDelegate> delegate_;
    // The frames and the buffer version they were built for.
    mutable std::vector<std::shared_ptr<MessageFrame>> messageFrameBuffer_;
    mutable std::uint64_t framesVersion_ = 0;

    Outlets outlets_;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    std::vector<std::shared_ptr<platform::ui::TapGestureRecognizer>> tableTaps_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> emojiKeys_;
    int inputMode_ = ChatInputModeNone;
    platform::Value emojiData_ = platform::Value::array();
    std::vector<platform::media::Image> emojiBuffer_;
    bool bFirstShow_ = true;
    bool titleIsHidden_ = false;
    std::shared_ptr<::ui::ImageActionSheet> imageSheet_;
    std::shared_ptr<::ui::AVFileRecorderViewController> recorder_;
    std::shared_ptr<Bridge> bridge_;
    bool isRecording_ = false;
    bool hasRecordError_ = false;
    bool isPlaying_ = false;
    float levelMeter_ = 0;
    std::weak_ptr<platform::ui::ViewController> presentedList_;
    std::unique_ptr<platform::ObserverSet> observers_;
};

}  // namespace chat
