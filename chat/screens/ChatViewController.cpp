/*
 * Runs the chat screen. A ChatSession owns the messages and the server work and reports back
 * through the ChatSessionListener methods. This controller wraps each message in a cached
 * MessageFrame for the table and styles the views that the "ChatView" interface file built. It
 * switches the input bar between none, keyboard, emoji, add and voice by showing or hiding buttons
 * and moving the root view. Instances come from create, which does the wiring that needs a shared
 * pointer; the constructor alone leaves the session without a listener and the keyboard
 * unobserved. Senders with no name are looked up through the user service, and their names and
 * heads are filled in when the list comes back.
 */
#include "chat/screens/ChatViewController.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "chat/User.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "chat/screens/EmojiKeyLayout.h"
#include "chat/screens/EmojiList.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextEditing.h"
#include "ui/ButtonHelper.h"
#include "ui/ImageActionSheet.h"
#include "ui/ProgressHud.h"
#include "ui/PullRefreshControl.h"

namespace chat {

namespace pui = platform::ui;
using platform::Value;
using platform::media::Image;

namespace {

// The overlay's box sits this far above the view's centre: the view reaches
// 216 points below what is seen.
constexpr double kHudOffset = 132;

// The tint of the pull-down refresh control over the message table.
const pui::Color kRefreshTint = pui::Color::rgb255(150, 150, 150);

}  // namespace

// The session listener is an aliasing shared_ptr: it shares c's ownership but points at the
// ChatSessionListener base. That is why this wiring is done here, once c exists, and not in the
// constructor.
std::shared_ptr<ChatViewController> ChatViewController::create(std::shared_ptr<app::SharedManager> sm,
                                                               std::string nibName) {
    auto c = std::make_shared<ChatViewController>(std::move(sm), std::move(nibName));
    c->session_->setListener(std::shared_ptr<ChatSessionListener>(c, static_cast<ChatSessionListener*>(c.get())));
    // Called after make_shared so that weak_from_this inside setUserService finds an owner. From
    // the constructor it would find none and would skip making this screen the service's delegate.
    c->setUserService(c->session_->userService());
    c->bridge_ = makeBridge(c);
    // The keyboard observers reach the controller only through this weak pointer, so the observer
    // set does not keep the screen alive.
    std::weak_ptr<ChatViewController> weak = c;
    c->observers_->observe(pui::kKeyboardWillShowNotification,
                           platform::bindWeak(weak, [](ChatViewController& self, const platform::Notification& n) {
                               self.keyBoardWillShow(n.userInfo);
                           }));
    c->observers_->observe(pui::kKeyboardWillHideNotification,
                           platform::bindWeak(weak, [](ChatViewController& self, const platform::Notification& n) {
                               self.keyBoardWillHide(n.userInfo);
                           }));
    return c;
}

ChatViewController::ChatViewController(std::shared_ptr<app::SharedManager> sm, std::string nibName)
    : platform::ui::ViewController(std::move(nibName)),
      session_(ChatSession::create(std::move(sm))),
      observers_(std::make_unique<platform::ObserverSet>()) {
    // Observers of the notifications know the screen, not its session.
    session_->setNotificationSender(this);
}

// Clears the observers and detaches the session, then empties the delegate slots of the views.
// Views or a session that outlive the screen therefore hold no references into it.
ChatViewController::~ChatViewController() {
    observers_->clear();
    // Someone else may still hold the session: it must not post in a dead name.
    session_->setNotificationSender(nullptr);
    session_->setListener({});
    if (outlets_.emojiBoard) outlets_.emojiBoard->setDelegate({});
    if (outlets_.tableView) {
        outlets_.tableView->setDelegate({});
        outlets_.tableView->setDataSource({});
    }
    if (outlets_.tfInput) outlets_.tfInput->setDelegate({});
}

void ChatViewController::setUserService(std::shared_ptr<app::UserService> service) {
    // The answers about senders are this screen's to show.
    if (auto self = std::dynamic_pointer_cast<ChatViewController>(weak_from_this().lock()); self && service)
        service->setDelegate(
            std::shared_ptr<app::UserServiceDelegate>(self, static_cast<app::UserServiceDelegate*>(this)));
    session_->setUserService(std::move(service));
}

// The bare view() call makes sure the view is loaded, so the lazily made overlay always has a view
// to attach to.
const std::shared_ptr<::ui::ProgressHud>& ChatViewController::hud() {
    view();
    if (!hud_) hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    return hud_;
}

// Rebuilds only when the session's messagesVersion differs from the version seen last. The
// multimap is keyed by message address, so a message still present keeps its old frame. Example:
// buffered [A, B], session now [Z, A, B] after loading more; A and B reuse their frames, Z gets a
// new one, and frames of dropped messages go away with old.
const std::vector<std::shared_ptr<MessageFrame>>& ChatViewController::messageFrameBuffer() const {
    if (framesVersion_ == session_->messagesVersion()) return messageFrameBuffer_;
    // A message still buffered keeps its frame; a new one gets a new frame.
    std::unordered_multimap<const Message*, std::shared_ptr<MessageFrame>> old;
    // Moving out of each shared pointer leaves empty entries behind; the clear below discards
    // them.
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
    // Stored only after the rebuild, so a later call with the same version returns the cached
    // vector untouched.
    framesVersion_ = session_->messagesVersion();
    return messageFrameBuffer_;
}

// ---- ChatSessionListener.

void ChatViewController::chatSessionWillWait(ChatSession&) { hud()->showIndeterminate(); }

void ChatViewController::chatSessionDidStopWaiting(ChatSession&, bool animated) {
    // Only an overlay that was ever shown has anything to hide.
    if (hud_) hud_->hide(animated);
}

void ChatViewController::chatSessionShowFailure(ChatSession&, const std::string& text) { hud()->showMsgThenHide(text); }

void ChatViewController::chatSessionRefreshList(ChatSession&, bool scrollToBottom, bool animated) {
    refreshList(scrollToBottom, animated);
}

void ChatViewController::chatSessionEndRefresh(ChatSession&) { endRefresh(); }

// The raw body of the answer goes to the delegate as received.
void ChatViewController::chatSessionRecordsByTime(ChatSession&, const platform::Bytes& body) {
    if (auto d = delegate_.lock()) d->getRecordsByTimeCallback(*this, body);
}

// ---- The view.

void ChatViewController::loadView() {
    // Registers the builders only when the nib name is not known yet, so the base loadView can
    // find "ChatView".
    if (!pui::InterfaceFiles::hasNib(nibName())) registerChatInterfaceFiles();
    ViewController::loadView();
}

void ChatViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setUpViews();
}

void ChatViewController::setUpViews() {
    auto& o = outlets_;
    const auto root = view();
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());

    // 1. The overlay, centred kHudOffset above the view's middle.
    hud_ = ::ui::ProgressHud::initWithView(root, {}, false);
    const auto size = root->bounds().size;
    hud_->setFrame({0, 0, size.width, std::max(0.0, size.height - 2 * kHudOffset)});
    hud_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    // Re-inserted below the bar, so the input bar and the boards are drawn above the overlay and
    // stay usable.
    if (o.barContainerView) {
        hud_->removeFromSuperview();
        root->insertSubviewBelow(hud_, o.barContainerView.get());
    }

    // 2, 3, 4. Table, bar and button looks.
    if (o.tableView) o.tableView->setBackgroundColor(pui::Color::clear());
    if (o.chatbg) o.chatbg->setImage(Image::named("chat_bottom_bg.png").resizable({2, 2, 2, 2}));
    if (o.tfInput) {
        o.tfInput->setBackground(Image::named("chat_bottom_textfield.png").resizable({10, 10, 10, 10}));
        // A 6-point empty left view keeps the typed text off the rounded edge of the background
        // image.
        o.tfInput->setLeftView(pui::View::create({0, 0, 6, o.tfInput->bounds().size.height}));
        o.tfInput->setLeftViewMode(pui::TextFieldViewMode::Always);
        o.tfInput->setDelegate(std::static_pointer_cast<pui::TextFieldDelegate>(
            std::static_pointer_cast<ChatViewController>(shared_from_this())));
    }
    auto images = [](const std::shared_ptr<pui::Button>& b, const char* normal, const char* pressed) {
        if (!b) return;
        b->setImage(Image::named(normal), pui::ControlState::Normal);
        b->setImage(Image::named(pressed), pui::ControlState::Highlighted);
    };
    images(o.btnVoice, "chat_bottom_voice_nor.png", "chat_bottom_voice_press.png");
    images(o.btnEmoji, "chat_bottom_smile_nor.png", "chat_bottom_smile_press.png");
    images(o.btnAdd, "chat_bottom_up_nor.png", "chat_bottom_up_press.png");
    images(o.btnKeyboard, "chat_bottom_keyboard_nor.png", "chat_bottom_keyboard_press.png");
    // Makes the add button's touch area 5 points larger on each side than its 32-point frame.
    if (o.btnAdd) ::ui::setEnlargeEdgeWithTop(*o.btnAdd, 5, 5, 5, 5);
    if (o.emojiBg) o.emojiBg->setImage(Image::named("smile_keyboard_bg.png").resizable({2, 2, 2, 2}));
    for (const auto& b : {o.aioPic, o.aioCamera, o.aioHD})
        if (b) ::ui::centerImageAndTitle(*b);

    // 5. Pull down for older messages.
    if (o.tableView) {
        refreshControl_ = ui::PullRefreshControl::create({0, 0, 100, 60});
        // With a threshold of 0, the refresh control gets no extra pull distance before it fires.
        refreshControl_->setRefreshThreshold(0);
        refreshControl_->setTintColor(kRefreshTint);
        refreshControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                                   platform::bindWeak(weak, &ChatViewController::refresh));
        o.tableView->addSubview(refreshControl_);

        // 6. One tap puts the keyboard and boards away, two ask for full screen;
        // neither takes the touches from the table.
        auto one = pui::TapGestureRecognizer::create(platform::bindWeak(weak, &ChatViewController::dismissKeyBoard));
        one->setCancelsTouchesInView(false);
        auto two = pui::TapGestureRecognizer::create(platform::bindWeak(weak, &ChatViewController::fullScreen));
        two->setNumberOfTapsRequired(2);
        two->setCancelsTouchesInView(false);
        o.tableView->addGestureRecognizer(one);
        o.tableView->addGestureRecognizer(two);
        // Keeps references to both recognisers for as long as the controller lives.
        tableTaps_ = {one, two};
        o.tableView->setDataSource(std::static_pointer_cast<pui::TableViewDataSource>(
            std::static_pointer_cast<ChatViewController>(shared_from_this())));
        o.tableView->setDelegate(std::static_pointer_cast<pui::TableViewDelegate>(
            std::static_pointer_cast<ChatViewController>(shared_from_this())));
    }

    // 7. Pictures from the library and the camera.
    imageSheet_ = makeImageSheet();

    // 8. The emoji board.
    if (o.emojiBoard) {
        o.emojiBoard->setShowsHorizontalScrollIndicator(false);
        o.emojiBoard->setShowsVerticalScrollIndicator(false);
        o.emojiBoard->setDirectionalLockEnabled(false);
        o.emojiBoard->setScrollEnabled(true);
        o.emojiBoard->setPagingEnabled(true);
        // The cast goes through TableViewDelegate, so the board reports to the same scroll
        // callbacks as the table. scrollViewDidScroll tells the two apart by the view's address.
        o.emojiBoard->setDelegate(
            std::static_pointer_cast<pui::ScrollViewDelegate>(std::static_pointer_cast<pui::TableViewDelegate>(
                std::static_pointer_cast<ChatViewController>(shared_from_this()))));
    }
    if (o.emojiPageControl) {
        // The page dots do not react to touch; the page shown changes only by scrolling the board.
        o.emojiPageControl->setUserInteractionEnabled(false);
        o.emojiPageControl->setHidesForSinglePage(false);
    }
    if (o.emojiSendBtn) {
        o.emojiSendBtn->setTitleColor(pui::Color::white(), pui::ControlState::Normal);
        o.emojiSendBtn->setBackgroundColor(pui::Color::rgb(0, 122 / 255.0, 1, 1));
    }

    // 9. The emoji list and its board.
    loadEmojiData();
    buildEmojiBoard();
}

void ChatViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The waiting overlay is shown only on the first appearance; later appearances skip it.
    if (!bFirstShow_) return;
    hud()->showIndeterminate();
    bFirstShow_ = false;
}

// ---- The emoji board.

void ChatViewController::loadEmojiData() {
    EmojiList list = EmojiList::load();
    emojiData_ = list.entries;
    emojiBuffer_ = std::move(list.images);
}

void ChatViewController::buildEmojiBoard() {
    auto& board = outlets_.emojiBoard;
    if (!board) return;
    // Old keys and pages are removed first, so a rebuild does not stack duplicates. The subviews
    // are copied because removing a view changes the list being iterated.
    for (const auto& key : emojiKeys_) key->removeFromSuperview();
    emojiKeys_.clear();
    for (const auto& page : std::vector<pui::ViewRef>(board->subviews())) page->removeFromSuperview();

    const auto m = EmojiBoardMeasures::forDevice();
    const int pages = emojiPageCount(emojiData_.count(), m);
    const double height = board->frame().height();
    if (outlets_.emojiPageControl) outlets_.emojiPageControl->setNumberOfPages(pages);
    // The content is exactly pages × pageWidth wide, so each paging stop lines up with one page
    // view.
    board->setContentSize({pages * m.pageWidth, height});
    std::vector<pui::ViewRef> pageViews;
    for (int p = 0; p < pages; ++p) {
        auto page = pui::View::create({p * m.pageWidth, 0, m.pageWidth, height});
        board->addSubview(page);
        pageViews.push_back(page);
    }
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // Slot frames are in board coordinates and are shifted into their page. Example: a slot on
    // page 2 at x 650 with a pageWidth of 320 lands at x 10 inside that page.
    for (const auto& slot : emojiKeySlots(emojiData_.count(), m)) {
        auto key = pui::ImageView::create();
        key->setUserInteractionEnabled(true);
        const int tag = slot.tag;
        key->addGestureRecognizer(pui::TapGestureRecognizer::create(
            platform::bindWeak(weak, [tag](ChatViewController& self) { self.emojiTap(tag); })));
        key->setTag(tag);
        // The delete key shows its own image; every other key takes the image at its tag's index,
        // and at() throws if the buffer holds fewer images than the slots.
        key->setImage(tag == EmojiKeySlot::kDeleteTag ? Image::named("aio_face_delete.png")
                                                      : emojiBuffer_.at(std::size_t(tag)));
        key->setFrame(slot.frame.offsetBy(-slot.page * m.pageWidth, 0));
        pageViews.at(std::size_t(slot.page))->addSubview(key);
        emojiKeys_.push_back(key);
    }
}

// An emoji key appends "/" followed by that entry's Name to the field's text. The delete key
// removes text only when the field is not empty.
void ChatViewController::emojiTap(int tag) {
    auto& field = outlets_.tfInput;
    if (!field) return;
    if (tag != EmojiKeySlot::kDeleteTag) {
        // A tag outside the emoji list is ignored instead of reading past the end.
        if (tag < 0 || std::size_t(tag) >= emojiData_.count()) return;
        field->setText(field->text() + "/" + app::stringForKey(emojiData_.at(std::size_t(tag)), "Name"));
        return;
    }
    if (!field->text().empty()) removeText();
}

void ChatViewController::removeText() {
    auto& field = outlets_.tfInput;
    if (!field || field->text().empty()) return;
    // textByDeletingLastEmoji works on an EmojiList, so one is built from the entries alone,
    // without images.
    EmojiList list;
    list.entries = emojiData_;
    field->setText(textByDeletingLastEmoji(field->text(), list));
}

// ---- Input modes.

void ChatViewController::changeInputModeTo(int mode) {
    // Every mode starts from the same base: all four bar buttons and the text field visible, the
    // talk button hidden. Each case then hides what it replaces. An unknown mode returns with that
    // base applied and inputMode_ unchanged.
    auto& o = outlets_;
    const int old = inputMode_;
    for (const auto& v : {o.btnVoice, o.btnEmoji, o.btnAdd, o.btnKeyboard})
        if (v) v->setHidden(false);
    if (o.tfInput) o.tfInput->setHidden(false);
    if (o.btnTalk) o.btnTalk->setHidden(true);

    const auto root = view();
    // Translating the root by -kBoardHeight lifts the strip below the bar into view; a translation
    // of 0 puts it back.
    auto moveView = [&](double dy) {
        pui::animate(kBoardAnimationDuration,
                     [root, dy] { root->setTransform(pui::AffineTransform::makeTranslation(0, dy)); });
    };
    // Puts the keyboard button in the frame of the button it stands in for, so the two seem to
    // swap.
    auto keyboardAt = [&](const std::shared_ptr<pui::Button>& place) {
        if (o.btnKeyboard && place) o.btnKeyboard->setFrame(place->frame());
    };
    // A board slides in only when it replaces the keyboard or the other board. Coming from none or
    // voice, it is simply shown while the root itself moves up.
    auto showBoard = [&](const std::shared_ptr<pui::View>& board, bool slides) {
        if (!board) return;
        board->setHidden(false);
        if (slides)
            slideIn(board);
        else
            board->setTransform(pui::AffineTransform::identity());
    };
    auto hideBoard = [](const std::shared_ptr<pui::View>& board) {
        if (board) board->setHidden(true);
    };

    switch (mode) {
        case ChatInputModeNone:
            if (o.btnKeyboard) o.btnKeyboard->setHidden(true);
            moveView(0);
            hideBoard(o.emojiContainerView);
            hideBoard(o.addContainerView);
            break;
        // Keyboard mode leaves the view's position alone; keyBoardWillShow and keyBoardWillHide
        // move it with the system keyboard.
        case ChatInputModeKeyboard:
            if (o.btnKeyboard) o.btnKeyboard->setHidden(true);
            hideBoard(o.emojiContainerView);
            hideBoard(o.addContainerView);
            break;
        case ChatInputModeEmoji:
            if (o.btnEmoji) o.btnEmoji->setHidden(true);
            keyboardAt(o.btnEmoji);
            moveView(-kBoardHeight);
            hideBoard(o.addContainerView);
            showBoard(o.emojiContainerView, old == ChatInputModeKeyboard || old == ChatInputModeAdd);
            break;
        case ChatInputModeAdd:
            if (o.btnAdd) o.btnAdd->setHidden(true);
            keyboardAt(o.btnAdd);
            moveView(-kBoardHeight);
            hideBoard(o.emojiContainerView);
            showBoard(o.addContainerView, old == ChatInputModeKeyboard || old == ChatInputModeEmoji);
            break;
        case ChatInputModeVoice:
            if (o.btnVoice) o.btnVoice->setHidden(true);
            if (o.tfInput) o.tfInput->setHidden(true);
            if (o.btnTalk) o.btnTalk->setHidden(false);
            keyboardAt(o.btnVoice);
            moveView(0);
            hideBoard(o.emojiContainerView);
            hideBoard(o.addContainerView);
            break;
        default:
            return;
    }
    // Reached only for the known modes.
    inputMode_ = mode;
}

// The transform is reset before its height is read, so the board starts exactly one board height
// below its place and animates back. For a 216-tall board, it starts translated by 216.
void ChatViewController::slideIn(const std::shared_ptr<pui::View>& board) {
    board->setTransform(pui::AffineTransform::identity());
    board->setTransform(pui::AffineTransform::makeTranslation(0, board->frame().height()));
    pui::animate(kBoardAnimationDuration, [board] { board->setTransform(pui::AffineTransform::identity()); });
}

// Tells the delegate which board is going away and shows again the bar button that board had
// hidden. The int argument is not read.
void ChatViewController::hideBoardCallback(int) {
    auto d = delegate_.lock();
    switch (inputMode_) {
        case ChatInputModeEmoji:
            if (outlets_.btnEmoji) outlets_.btnEmoji->setHidden(false);
            if (d) d->hideEmojiBoardCallback();
            break;
        case ChatInputModeAdd:
            if (outlets_.btnAdd) outlets_.btnAdd->setHidden(false);
            if (d) d->hideAddBoardCallback();
            break;
        case ChatInputModeVoice:
            if (d) d->hideVoiceBoardCallback();
            break;
        default:
            break;
    }
}

void ChatViewController::dismissKeyBoard() {
    hideBoardCallback();
    // Voice mode stays: the hold-to-talk button is what the user came for.
    if (inputMode_ != ChatInputModeVoice) changeInputModeTo(ChatInputModeNone);
    if (isViewLoaded()) view()->endEditing(true);
}

void ChatViewController::fullScreen() {
    if (auto d = delegate_.lock()) d->fullScreenCallback();
}

// The delegate hears about the old board before the mode changes, so inputMode_ still names that
// board.
void ChatViewController::actionKeyboard() {
    hideBoardCallback();
    changeInputModeTo(ChatInputModeKeyboard);
    if (outlets_.tfInput) outlets_.tfInput->becomeFirstResponder();
}

// The delegate is told before the board shows. Resigning the field afterwards hides the system
// keyboard, and keyBoardWillHide does not move the view outside keyboard mode.
void ChatViewController::actionEmoji() {
    if (auto d = delegate_.lock()) d->showEmojiBoardCallback();
    changeInputModeTo(ChatInputModeEmoji);
    if (outlets_.tfInput) outlets_.tfInput->resignFirstResponder();
}

void ChatViewController::actionAdd() {
    if (auto d = delegate_.lock()) d->showAddBoardCallback();
    changeInputModeTo(ChatInputModeAdd);
    if (outlets_.tfInput) outlets_.tfInput->resignFirstResponder();
}

void ChatViewController::actionVoice() {
    if (auto d = delegate_.lock()) d->showVoiceBoardCallback();
    changeInputModeTo(ChatInputModeVoice);
    if (outlets_.tfInput) outlets_.tfInput->resignFirstResponder();
}

void ChatViewController::actionEmojiSend() {
    if (outlets_.tfInput) startSendMessage(outlets_.tfInput->text());
}

void ChatViewController::keyBoardWillShow(const Value& userInfo) {
    // Only keyboard mode follows the system keyboard. With no end frame the height is 0, so the
    // view does not move. Example: a keyboard 258 tall translates the root by -258 over the
    // keyboard's own animation time.
    if (inputMode_ != ChatInputModeKeyboard || !isViewLoaded()) return;
    const auto end = pui::keyboardFrame(userInfo);
    const double height = end ? end->height() : 0;
    const double duration = userInfo.get(pui::kKeyboardAnimationDurationUserInfoKey).doubleValue();
    const auto root = view();
    pui::animate(duration, [root, height] { root->setTransform(pui::AffineTransform::makeTranslation(0, -height)); });
}

void ChatViewController::keyBoardWillHide(const Value& userInfo) {
    if (inputMode_ != ChatInputModeKeyboard || !isViewLoaded()) return;
    const double duration = userInfo.get(pui::kKeyboardAnimationDurationUserInfoKey).doubleValue();
    const auto root = view();
    pui::animate(duration, [root] { root->setTransform(pui::AffineTransform::identity()); });
}

// ---- Text.

bool ChatViewController::textFieldShouldBeginEditing(pui::TextField&) {
    hideBoardCallback();
    changeInputModeTo(ChatInputModeKeyboard);
    return true;
}

bool ChatViewController::textFieldShouldReturn(pui::TextField& field) {
    startSendMessage(field.text());
    return false;
}

bool ChatViewController::shouldChangeCharactersInRange(pui::TextField& field, pui::TextRange range,
                                                       const std::string& replacement) {
    // Inserting without selecting anything goes through unchanged. Any edit that removes
    // characters first calls removeText.
    if (range.length == 0) return true;
    removeText();
    // The edit still fits the shortened text: the field applies it.
    const std::size_t length = platform::text::utf16Length(field.text());
    // removeText may have shortened the text, so the original range is checked against the new
    // UTF-16 length.
    if (range.location + range.length <= length) return true;
    // Otherwise it is applied here, within the new text's bounds, so that a
    // typed character is kept and the caret stays inside the text.
    const std::size_t from = std::min(range.location, length);
    const pui::TextRange inside{from, length - from};
    field.setText(pui::detail::replaceRange(field.text(), inside, replacement));
    field.setSelectedRange({from + platform::text::utf16Length(replacement), 0});
    // Listeners of EditingChanged see this change just as they would a typed one.
    field.sendActionsForControlEvents(pui::ControlEvent::EditingChanged);
    return false;
}

std::string ChatViewController::getNickName() const { return session_->ownName(); }

// Returns true when the input was dealt with: a notice while not signed in, or a sent message.
// Returns false for empty or too-long text, which leaves it in the field.
bool ChatViewController::startSendMessage(const std::string& text) {
    if (userID() == 0) {
        dismissKeyBoard();
        hud()->showMsgThenHide(kNotSignedInText);
        return true;
    }
    if (text.empty()) return false;
    // Length is counted in UTF-16 units against kMaxTextLength. The notice stays up for 1 second
    // before it hides.
    if (platform::text::utf16Length(text) > kMaxTextLength) {
        view()->endEditing(true);
        hud()->showMsg(kTooLongText);
        hud()->hideMsgDelay(1.0);
        return false;
    }
    session_->sendText(text);
    refreshList(true, true);
    if (outlets_.tfInput) outlets_.tfInput->setText("");
    dismissKeyBoard();
    return true;
}

// ---- The table.

void ChatViewController::refreshList(bool scrollToBottom, bool animated) {
    // A time label is shown on the first message and wherever the time differs from the previous
    // message's. Example: times 10:01, 10:01, 10:05 show the label on the first and third rows.
    // Senders without a name are collected in a set, so each ID is asked for once.
    const auto& frames = messageFrameBuffer();
    std::set<std::uint64_t> unnamed;
    const Message* previous = nullptr;
    for (const auto& f : frames) {
        const Message& m = *f->message();
        f->setShowTime(!previous || !m.timeIsEqualString(previous->timeString()));
        if (m.name().empty()) unnamed.insert(m.userID());
        previous = &m;
    }
    // A screen never shown (the message tab's) has no table to draw.
    if (auto& table = outlets_.tableView; table && isViewLoaded()) {
        table->reloadData();
        // Scrolls only when there is at least one row, since the last index would otherwise be -1.
        if (scrollToBottom && !frames.empty())
            table->scrollToRowAtIndexPath(pui::IndexPath::forRow(int(frames.size()) - 1, 0),
                                          pui::TableViewScrollPosition::Bottom, animated);
    }
    if (!unnamed.empty() && userService()) {
        Value ids = Value::array();
        for (auto id : unnamed) ids.append(Value(id));
        userService()->getUserInfoListWithUserIDList(ids);
    }
}

int ChatViewController::numberOfRowsInSection(pui::TableView&, int) { return int(messageFrameBuffer().size()); }

std::shared_ptr<pui::TableViewCell> ChatViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                              pui::IndexPath ip) {
    const auto& frames = messageFrameBuffer();
    // A row outside the buffer gets an empty cell instead of reading past the end.
    if (ip.row < 0 || std::size_t(ip.row) >= frames.size()) return pui::TableViewCell::create();
    const auto& frame = frames[std::size_t(ip.row)];
    // Cells are reused per message type, so a cell is only ever given frames of the type it was
    // made for.
    const std::string identifier = "Cell" + std::to_string(frame->message()->type());
    auto cell = std::dynamic_pointer_cast<MessageCell>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        cell = MessageCell::create(pui::TableViewCellStyle::Default, identifier, sm(), navigationController());
        cell->setDelegate(std::static_pointer_cast<MessageCellDelegate>(
            std::static_pointer_cast<ChatViewController>(shared_from_this())));
    }
    // Called for its effect on the frame before the cell receives it; the returned height is not
    // used here.
    frame->cellHeight();
    cell->setMessageFrame(frame);
    return cell;
}

std::optional<double> ChatViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    const auto& frames = messageFrameBuffer();
    // A row outside the buffer gets a height of 0.
    if (ip.row < 0 || std::size_t(ip.row) >= frames.size()) return 0.0;
    return frames[std::size_t(ip.row)]->cellHeight();
}

void ChatViewController::scrollViewWillBeginDragging(pui::ScrollView& scrollView) {
    // Starting to drag the table puts the keyboard and the boards away; the emoji board's drags do
    // not.
    if (&scrollView == outlets_.tableView.get()) dismissKeyBoard();
}

void ChatViewController::scrollViewDidScroll(pui::ScrollView& scrollView) {
    if (&scrollView == outlets_.tableView.get()) {
        if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
        return;
    }
    if (&scrollView == outlets_.emojiBoard.get() && outlets_.emojiPageControl) {
        const double w = scrollView.frame().width();
        if (w <= 0) return;
        // The page changes once the offset passes the middle of a page. Example: with w = 320, an
        // offset of 500 gives floor(340 / 320) + 1 = 2, and an offset of 100 gives floor(-60 /
        // 320) + 1 = 0.
        const int page = int(std::floor((scrollView.contentOffset().x - w / 2) / w)) + 1;
        outlets_.emojiPageControl->setCurrentPage(page);
    }
}

void ChatViewController::refresh() {
    // A pull while a load is already running is ignored. endRefresh clears the flag when the
    // session reports back.
    if (isLoadMoring()) return;
    setIsLoadMoring(true);
    session_->loadMore();
}

void ChatViewController::endRefresh() {
    if (!isLoadMoring()) return;
    if (refreshControl_) refreshControl_->endRefreshing();
    setIsLoadMoring(false);
}

// ---- Member and room lists.

void ChatViewController::userSelectedCallback(const std::shared_ptr<UserInChattingRoom>& user) {
    // Any presented list is dismissed first. Without a user, or while not chatting, no request is
    // made.
    if (presentedViewController()) dismissViewControllerAnimated(false);
    if (!user) return;
    if (!isChatting()) {
        hud()->showMsgThenHide2(kNotConnectedText);
        return;
    }
    hud()->showIndeterminate();
    const Value& values = sm()->values();
    // Each value is escaped as a query component; the address is never logged.
    const Value parameters = Value::dictionary({
        {"UserID", Value(app::integerForKey(values, "UserID"))},
        {"AccountPassword", Value(app::stringForKey(values, "AccountPassword"))},
        {"PartenerUserID", Value(std::int64_t(user->userID()))},
    });
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // Result 201 joins the room named in the answer, and 10000 posts the logout notification. Any
    // other code but 200 shows the answer's Message; a 200 answer takes no action here.
    auto replied = platform::bindWeak(weak, [](ChatViewController& self, const Value& reply) {
        const auto code = app::intForKey(reply, "ResultCode");
        if (code == 201) {
            self.session_->joinChatRoom(app::unsignedIntegerForKey(reply, "ChattingRoomID"));
            self.hud()->hide(true);
        } else if (code == 10000) {
            platform::NotificationCenter::defaultCenter().post(app::LoginViewControllerLogoutNotification);
        } else if (code != 200) {
            self.hud()->showMsgThenHide(app::stringForKey(reply, "Message"));
        }
    });
    auto failed = platform::bindWeak(weak, [](ChatViewController& self, const app::RequestError& error) {
        // A failed request shows a retry notice with the error's code.
        self.hud()->showMsgThenHide("连接服务器失败，请重试。\n错误码：" + std::to_string(error.code));
    });
    app::CommonHelper::getJSON(app::AppServerAPIBase() + "/CreateChattingRoom/PrivateChat", kCreateRoomTimeout,
                               parameters, std::move(replied), std::move(failed));
}

void ChatViewController::userListReturnCallback() {
    if (presentedViewController()) dismissViewControllerAnimated(false);
}

void ChatViewController::chatRoomReturnCallback() {
    if (presentedViewController()) dismissViewControllerAnimated(false);
}

void ChatViewController::hiddenTitle(bool hidden, bool, bool) {
    // Nothing changes when the state is already the one asked for. Hidden moves the table to y 0
    // with its height kept; shown moves it to (0, 54) and makes it 44 points shorter. The other
    // two flags are not read.
    if (hidden == titleIsHidden_) return;
    if (auto& table = outlets_.tableView) {
        const auto f = table->frame();
        if (hidden)
            table->setFrame({f.x(), 0, f.width(), f.height()});
        else
            table->setFrame({0, 54, f.width(), f.height() - 44});
    }
    titleIsHidden_ = hidden;
}

// ---- Records by time.

void ChatViewController::getRecordsByTime(const std::string& beginTime, const std::string& endTime) {
    session_->getRecordsByTime(beginTime, endTime);
}

void ChatViewController::getRecordsByTimeCallback(const platform::Bytes& body) {
    // The overlay is hidden without animation before the session handles the records.
    if (hud_) hud_->hide(false);
    session_->handleRecordsByTime(body);
}

// ---- Names and heads.

void ChatViewController::userServiceDidGetUserInfoList(app::UserService&, const Value& userInfoList, const Value&) {
    // An empty or non-array answer changes nothing and posts nothing.
    if (!userInfoList.isArray() || userInfoList.count() == 0) return;
    // The newest record of the user in the list, or absent.
    const auto recordOf = [](const Value& list, std::uint64_t userID) {
        Value found;
        for (std::size_t i = 0; i < list.count(); ++i)
            if (app::unsignedIntegerForKey(list.at(i), "UserID") == userID) found = list.at(i);
        return found;
    };
    // A fetched answer names only the senders the cache lacked: one the cache
    // held when the same senders were asked for is found there, or their
    // messages would keep the placeholder head until an answer names them.
    const Value cached = sm()->userInfoList();
    for (const auto& m : session_->messages()) {
        Value record = recordOf(userInfoList, m->userID());
        // The cached list is consulted only for messages that still have no head URL; a record in
        // the answer always takes precedence.
        if (!record && m->headURL().empty()) record = recordOf(cached, m->userID());
        if (!record) continue;
        m->setName(app::stringForKey(record, "DisplayName"));
        m->setHeadURL(app::stringForKey(record, "HeadURL"));
    }
    if (outlets_.tableView && isViewLoaded()) outlets_.tableView->reloadData();
    // Posted after every non-empty answer, whether or not any message changed.
    platform::NotificationCenter::defaultCenter().post(kUpdateUserInfoList);
}

}  // namespace chat
