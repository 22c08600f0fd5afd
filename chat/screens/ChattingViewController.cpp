/*
 * Builds the screen that holds one ChatViewController and runs it for one chat entry. create()
 * connects the chat's reports to this container and subscribes to app-state and "StopChat"
 * notifications. The constructor saves the current entry's name and stamp, viewDidLoad prepares
 * the local chat tables, and the first viewWillAppear embeds the chat view. startChat runs once
 * until bInit_ is cleared: it opens a live chat, or, when made with another container, fetches a
 * time span through that container's chat. Picture requests are shown here and records and
 * full-screen requests go to this container's delegate; destruction stops the chat and closes the
 * entry keys saved at construction.
 */
#include "chat/screens/ChattingViewController.h"

#include "chat/ChatEntry.h"
#include "chat/ChatTables.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

namespace chat {

namespace pui = platform::ui;
using platform::Value;

std::shared_ptr<ChattingViewController> ChattingViewController::create(std::string nibName,
                                                                       std::shared_ptr<app::SharedManager> sm,
                                                                       Value item) {
    // The delegate is set here and not in the constructor, because shared_from_this cannot be used
    // until make_shared has returned.
    auto c = std::make_shared<ChattingViewController>(std::move(nibName), std::move(sm), std::move(item));
    c->chatVC_->setDelegate(std::static_pointer_cast<ChatViewControllerDelegate>(c));
    // Weak, so no observer keeps the container alive; the destructor also clears all of them.
    std::weak_ptr<ChattingViewController> weak = c;
    // Observed from creation: a chat may be stopped before the screen shows.
    c->observers_->observe(pui::kApplicationDidEnterBackgroundNotification,
                           platform::bindWeak(weak, &ChattingViewController::didEnterBackground));
    c->observers_->observe(pui::kApplicationDidBecomeActiveNotification,
                           platform::bindWeak(weak, &ChattingViewController::didBecomeActive));
    // The newest ids the chat has seen are on disk before the app may be ended.
    c->observers_->observe(pui::kApplicationWillTerminateNotification,
                           [](const platform::Notification&) { app::CommonHelper::flushUpdateData(true); });
    // Clearing bInit_ lets the next startChat, such as the next viewWillAppear, open the chat
    // again.
    c->observers_->observe(StopChatNotification, platform::bindWeak(weak, [](ChattingViewController& self) {
                               self.bInit_ = false;
                               self.chatVC_->stopChat();
                           }));
    return c;
}

std::shared_ptr<ChattingViewController> ChattingViewController::create(
    std::string nibName, std::shared_ptr<app::SharedManager> sm, std::shared_ptr<ChattingViewController> chattingVC,
    Value item) {
    // With chattingVC_ set, startChat fetches the span through that container instead of opening a
    // chat; the entry's name is replaced by the records title.
    auto c = create(std::move(nibName), std::move(sm), std::move(item));
    c->chattingVC_ = std::move(chattingVC);
    c->setTitle(kRecordsTitle);
    return c;
}

ChattingViewController::ChattingViewController(std::string nibName, std::shared_ptr<app::SharedManager> sm, Value item)
    : ViewController(std::move(nibName)),
      sm_(sm ? std::move(sm) : app::SharedManager::manager().shared_from_this()),
      item_(std::move(item)),
      observers_(std::make_unique<platform::ObserverSet>()) {
    const ChatEntry entry = ChatEntry::current(sm_->values());
    setTitle(entry.crName.value_or(""));
    // The stamp is saved so that the destructor closes only the keys this container was opened
    // with.
    entryStamp_ = ChatEntry::stamp(sm_->values());
    // A chat takes the whole height: its boards open where a tab bar would be.
    setHidesBottomBarWhenPushed(true);
    // Made now, but embedded only at the first viewWillAppear.
    chatVC_ = ChatViewController::create(sm_, "ChatView");
}

ChattingViewController::~ChattingViewController() {
    // Observers go first, so no notification reaches the container while it is being torn down.
    observers_->clear();
    chatVC_->stopChat();
    // Only the keys this container was opened with: a newer chat keeps its own.
    ChatEntry::close(sm_->values(), entryStamp_);
}

void ChattingViewController::loadView() {
    // The chat interface files are registered only when the nib is not known yet.
    if (!pui::InterfaceFiles::hasNib(nibName())) registerChatInterfaceFiles();
    ViewController::loadView();
}

void ChattingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    db_ = app::CommonHelper::database();
    // If the tables cannot be set up, the room's row is not written.
    if (!ChatTables::initDB(*db_)) return;
    const Value& values = sm_->values();
    const ChatEntry entry = ChatEntry::current(values);
    ChatTables::updateDB(*db_, entry.crid, entry.crName.value_or(""), app::stringForKey(values, "CRIP"),
                         app::integerForKey(values, "CRPort"));
}

void ChattingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // appeared_ limits embedding to the first appearance: the child is added, its view is sized to
    // the container, didMoveToParentViewController is called in containment order, and then the
    // layout runs.
    if (!appeared_) {
        appeared_ = true;
        setEdgesForExtendedLayout(pui::RectEdgeNone);
        auto self = std::static_pointer_cast<ChattingViewController>(shared_from_this());
        addChildViewController(chatVC_);
        chatVC_->view()->setFrame(view()->bounds());
        view()->addSubview(chatVC_->view());
        chatVC_->didMoveToParentViewController(this);
        setTableViewFrame();
    }
    // Called on every appearance, but it does nothing while bInit_ is set.
    startChat();
}

void ChattingViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // The container's height decides where the bar and the boards go.
    if (appeared_ && view()->bounds().size != laidOutSize_) setTableViewFrame();
}

void ChattingViewController::startChat() {
    // Runs at most once until StopChat clears bInit_.
    if (bInit_) return;
    if (chattingVC_)
        chatVC_->showRecordsByTime(item_, chattingVC_);
    else
        chatVC_->startChat(true);
    bInit_ = true;
}

// Goes straight to the hosted chat and does not check bInit_.
void ChattingViewController::getPrivateMsg() { chatVC_->startChat(false); }

void ChattingViewController::getRecordsByTime(const std::string& beginTime, const std::string& endTime) {
    chatVC_->getRecordsByTime(beginTime, endTime);
}

void ChattingViewController::setTableViewFrame() {
    // Example: a 375×600 container gives the chat view bounds of 375×(600 + kBoardHeight), centred
    // so that its top is level with the container's top and the board height hangs below. With a
    // 50-high bar the table becomes 375×550.
    const auto size = view()->bounds().size;
    laidOutSize_ = size;
    const double W = size.width, H = size.height;
    auto chatView = chatVC_->view();
    // Size and place, not the frame: an open board or the keyboard lifts the
    // view by a transform, and a frame set now would undo that lift while the
    // input mode still counts on it.
    const double chatH = H + ChatViewController::kBoardHeight;
    chatView->setBounds({0, 0, W, chatH});
    chatView->setCenter({W / 2, chatH / 2});
    auto& o = chatVC_->outlets();
    // For the records screen, or when the input is hidden, the bar is removed and the table takes
    // the full height.
    if (!chattingVC_ && !inputViewHidden_) {
        if (o.tfInput) o.tfInput->resignFirstResponder();
        const double bar = o.barContainerView ? o.barContainerView->frame().height() : 0;
        if (o.tableView) o.tableView->setFrame({0, 0, W, H - bar});
        if (ChatEntry::isLiveChat(sm_->values())) {
            // A broadcast's room takes text and emoji only.
            if (o.btnVoice) o.btnVoice->setFrame(platform::Rect::zero());
            if (o.btnAdd) o.btnAdd->setFrame(platform::Rect::zero());
            // Example: a table 375 wide and an emoji button 30 wide give an input field from x =
            // 10, 315 wide; the emoji button then starts at 335 and ends at 365.
            if (o.tfInput && o.btnEmoji && o.tableView) {
                const auto f = o.tfInput->frame();
                const double width = o.tableView->frame().width() - o.btnEmoji->frame().width() - 30;
                o.tfInput->setFrame({10, f.y(), width, f.height()});
                // The talk button is kept over the input field's frame.
                if (o.btnTalk) o.btnTalk->setFrame(o.tfInput->frame());
                const auto e = o.btnEmoji->frame();
                o.btnEmoji->setFrame({o.tfInput->frame().maxX() + 10, e.y(), e.width(), e.height()});
            }
        }
        return;
    }
    if (o.barContainerView) {
        o.barContainerView->setFrame(platform::Rect::zero());
        o.barContainerView->setHidden(true);
    }
    if (o.tableView) o.tableView->setFrame({0, 0, W, H});
}

// The text is sent through the hosted chat.
void ChattingViewController::sendNotifyCallback(const std::string& text) { chatVC_->startSendMessage(text); }

bool ChattingViewController::isVisibleTop() const {
    // The container counts only if its view is loaded and not hidden and it is the top of its
    // navigation controller; outside a navigation controller it never counts.
    if (!isViewLoaded() || viewIfLoaded()->isHidden()) return false;
    auto nav = navigationController();
    return nav && nav->topViewController().get() == this;
}

void ChattingViewController::didEnterBackground() {
    // Only the visible top container stops its chat; containers further down keep theirs running.
    if (isVisibleTop()) chatVC_->stopChat();
    // An app in the background may be ended without a word.
    app::CommonHelper::flushUpdateData(true);
}

void ChattingViewController::didBecomeActive() {
    // Restarts directly, without checking bInit_.
    if (isVisibleTop()) chatVC_->startChat(true);
}

void ChattingViewController::showRawImageCallback(const ImageViewerRequest& request) {
    // The viewer is made once. This container is its delegate, so closing the viewer comes back
    // through hideRawImageCallback.
    if (!imageViewerVC_) {
        imageViewerVC_ = ImageViewerViewController::create(sm_.get());
        imageViewerVC_->setModalTransitionStyle(pui::ModalTransitionStyle::CrossDissolve);
        imageViewerVC_->delegate = std::static_pointer_cast<ImageViewerViewControllerDelegate>(
            std::static_pointer_cast<ChattingViewController>(shared_from_this()));
    }
    isDisplayingImage_ = true;
    presentViewController(imageViewerVC_, true);
    imageViewerVC_->showImage(request);
}

void ChattingViewController::hideRawImageCallback() {
    isDisplayingImage_ = false;
    // The flag is cleared in any case; the viewer is dismissed only if it is still presented.
    if (imageViewerVC_ && imageViewerVC_->presentingViewController())
        imageViewerVC_->dismissViewControllerAnimated(true);
}

void ChattingViewController::getRecordsByTimeCallback(ChatViewController&, const platform::Bytes& body) {
    // The sender is ignored; the body goes to the owner, or nowhere once the owner is gone.
    if (auto d = delegate_.lock()) d->getRecordsByTimeCallback(body);
}

void ChattingViewController::fullScreenCallback() {
    if (auto d = delegate_.lock()) d->fullScreenCallback();
}

}  // namespace chat
