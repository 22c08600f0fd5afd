// The chat's interface files. "ChatView" lays out the chat screen for its
// owner: the table above the input bar, and the emoji and add boards in the
// 216-point strip below the bar, which the container moves into view.
// "ChattingView_iPhone" is the container's root view.
#include "chat/screens/ChatInterfaceFiles.h"

#include "chat/screens/ChatViewController.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "ui/ButtonHelper.h"

namespace chat {

namespace pui = platform::ui;
using platform::Rect;
using platform::media::Image;

namespace {

// The design width. Views whose mask makes them flexible in width stretch from it with the root.
constexpr double kWidth = 320;
constexpr double kShown = 568;  // the height that is seen; the boards lie below
// Both heights come from ChatViewController, so this layout agrees with how far changeInputModeTo
// moves the view.
constexpr double kBar = ChatViewController::kInputBarHeight;
constexpr double kBoard = ChatViewController::kBoardHeight;

const pui::Color kChatBackground = pui::Color::rgb255(235, 236, 239);
const pui::Color kBoardBackground = pui::Color::rgb255(244, 244, 246);
const pui::Color kTalkTitle = pui::Color::rgb255(85, 90, 96);

// The button's images are set later, by the owner's setUpViews.
std::shared_ptr<pui::Button> barButton(Rect frame, unsigned mask) {
    auto b = ::ui::HelperButton::create(frame);
    b->setAutoresizingMask(mask);
    return b;
}

// Each button is 100 wide and 84 tall at y 20, and the callers place them 106 apart (x 4, 110,
// 216). Title insets start at zero, and centerImageAndTitle sets the final layout.
std::shared_ptr<pui::Button> addBoardButton(double x, const char* image, const char* title) {
    // Wide enough for the picture and the title side by side: centerImageAndTitle
    // then stacks them.
    auto b = pui::Button::create({x, 20, 100, 84}, pui::ButtonType::Custom);
    b->setImage(Image::named(image), pui::ControlState::Normal);
    b->setTitle(std::string(title), pui::ControlState::Normal);
    b->setTitleColor(pui::Color::rgb255(110, 114, 120), pui::ControlState::Normal);
    b->setFont(pui::Font::systemFont(12));
    b->setTitleEdgeInsets({});
    return b;
}

// The panel shown while a voice message is recorded: a microphone, a bar that
// follows the sound's level and what letting go does.
std::shared_ptr<pui::View> recordingPanel(Rect tableArea) {
    const double side = 150;
    // Centred in the table's area. Example: a table 320 wide gives x = (320 − 150) / 2 = 85. The
    // flexible margins keep the panel centred as that area resizes.
    auto panel = pui::View::create({(tableArea.width() - side) / 2, (tableArea.height() - side) / 2, side, side});
    panel->setAutoresizingMask(pui::AutoresizingFlexibleLeftMargin | pui::AutoresizingFlexibleRightMargin |
                               pui::AutoresizingFlexibleTopMargin | pui::AutoresizingFlexibleBottomMargin);
    panel->setBackgroundColor(pui::Color::fromWhite(0, 0.6));
    panel->setCornerRadius(10);
    // The panel does not take touches, so it never blocks the views beneath it.
    panel->setUserInteractionEnabled(false);
    auto mic = pui::ImageView::create({55, 18, 40, 60});
    mic->setImage(Image::named("chat_record_mic.png"));
    panel->addSubview(mic);
    auto track = pui::View::create({20, 92, side - 40, 6});
    track->setBackgroundColor(pui::Color::fromWhite(1, 0.25));
    track->setCornerRadius(3);
    panel->addSubview(track);
    // The level bar starts 2 points wide at the track's left end and carries kLevelMeterTag, the
    // tag under which it can be looked up in the panel.
    auto level = pui::View::create({20, 92, 2, 6});
    level->setBackgroundColor(pui::Color::rgb255(96, 200, 120));
    level->setCornerRadius(3);
    level->setTag(ChatViewController::kLevelMeterTag);
    panel->addSubview(level);
    auto hint = pui::Label::create({8, 110, side - 16, 24});
    // The hint says that lifting the finger sends the voice message.
    hint->setText("松开手指，发送语音");
    hint->setTextColor(pui::Color::white());
    hint->setFont(pui::Font::systemFont(13));
    hint->setTextAlignment(pui::TextAlignment::Center);
    panel->addSubview(hint);
    // The panel starts hidden.
    panel->setHidden(true);
    return panel;
}

// Builds the whole chat screen. Outlets are filled and actions wired only when the owner is a
// ChatViewController.
std::vector<pui::ViewRef> buildChatView(pui::Responder* owner) {
    // For any other owner the cast gives null, and the views are built with no outlets or actions.
    auto* chat = dynamic_cast<ChatViewController*>(owner);
    // The root is kShown + kBoard tall. The boards placed at y kShown stay out of sight until the
    // root is translated up by the board height.
    auto root = pui::View::create({0, 0, kWidth, kShown + kBoard});
    root->setBackgroundColor(kChatBackground);
    root->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);

    // The flexible top margin keeps the bar and the boards at the root's bottom as its height
    // changes.
    const unsigned stickToBottom = pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleTopMargin;
    // A flexible left margin keeps a button at the same distance from the right edge.
    const unsigned right = pui::AutoresizingFlexibleLeftMargin;

    // The table fills the shown height above the bar.
    auto table = pui::TableView::create({0, 0, kWidth, kShown - kBar});
    table->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    table->setSeparatorStyle(pui::TableViewCellSeparatorStyle::None);
    table->setAllowsSelection(false);
    root->addSubview(table);

    auto bar = pui::View::create({0, kShown - kBar, kWidth, kBar});
    bar->setAutoresizingMask(stickToBottom);
    root->addSubview(bar);
    auto chatbg = pui::ImageView::create({0, 0, kWidth, kBar});
    chatbg->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    bar->addSubview(chatbg);
    // The voice and keyboard buttons share one frame, and the keyboard button starts hidden.
    // changeInputModeTo moves the keyboard button onto whichever button it stands in for.
    auto btnVoice = barButton({4, 7, 32, 32}, pui::AutoresizingNone);
    bar->addSubview(btnVoice);
    // At a width of 320 the field is 200 wide and spans x 40 to 240. The emoji button at 244 and
    // the add button at 282 fit to its right.
    auto tfInput = pui::TextField::create({40, 7, kWidth - 120, 32});
    tfInput->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    tfInput->setFont(pui::Font::systemFont(16));
    tfInput->setReturnKeyType(pui::ReturnKeyType::Send);
    bar->addSubview(tfInput);
    // The talk button takes the field's exact frame and starts hidden, so voice mode can swap the
    // two in place.
    auto btnTalk = pui::Button::create({40, 7, kWidth - 120, 32}, pui::ButtonType::Custom);
    btnTalk->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    btnTalk->setBackgroundImage(Image::named("chat_bottom_textfield.png").resizable({10, 10, 10, 10}),
                                pui::ControlState::Normal);
    // The pressed state uses the same background, so only the title changes while the button is
    // held.
    btnTalk->setBackgroundImage(Image::named("chat_bottom_textfield.png").resizable({10, 10, 10, 10}),
                                pui::ControlState::Highlighted);
    btnTalk->setTitle(std::string(ChatViewController::kTalkTitle), pui::ControlState::Normal);
    btnTalk->setTitle(std::string(ChatViewController::kTalkHighlightedTitle), pui::ControlState::Highlighted);
    // The highlighted title is also set for the selected states, so it shows in every non-normal
    // state.
    btnTalk->setTitle(std::string(ChatViewController::kTalkHighlightedTitle), pui::ControlState::Selected);
    btnTalk->setTitle(std::string(ChatViewController::kTalkHighlightedTitle),
                      pui::ControlState::Selected | pui::ControlState::Highlighted);
    btnTalk->setTitleColor(kTalkTitle, pui::ControlState::Normal);
    btnTalk->setFont(pui::Font::boldSystemFont(15));
    btnTalk->setHidden(true);
    bar->addSubview(btnTalk);
    auto btnEmoji = barButton({kWidth - 76, 7, 32, 32}, right);
    bar->addSubview(btnEmoji);
    auto btnAdd = barButton({kWidth - 38, 7, 32, 32}, right);
    bar->addSubview(btnAdd);
    auto btnKeyboard = barButton({4, 7, 32, 32}, pui::AutoresizingNone);
    btnKeyboard->setHidden(true);
    bar->addSubview(btnKeyboard);

    // The emoji board sits at y kShown, just below the visible area.
    auto emojiContainer = pui::View::create({0, kShown, kWidth, kBoard});
    emojiContainer->setAutoresizingMask(stickToBottom);
    emojiContainer->setHidden(true);
    root->addSubview(emojiContainer);
    auto emojiBg = pui::ImageView::create({0, 0, kWidth, kBoard});
    emojiBg->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    emojiContainer->addSubview(emojiBg);
    // The scroll view (0–148), the page dots (148–168) and the send button (174–206) stack inside
    // the board's height.
    auto emojiBoard = pui::ScrollView::create({0, 0, kWidth, 148});
    emojiBoard->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    emojiContainer->addSubview(emojiBoard);
    auto pageControl = pui::PageControl::create({0, 148, kWidth, 20});
    pageControl->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    pageControl->setPageIndicatorTintColor(pui::Color::rgb255(200, 200, 204));
    pageControl->setCurrentPageIndicatorTintColor(pui::Color::rgb255(120, 124, 130));
    emojiContainer->addSubview(pageControl);
    auto sendBtn = pui::Button::create({kWidth - 74, 174, 64, 32}, pui::ButtonType::Custom);
    sendBtn->setAutoresizingMask(right);
    sendBtn->setTitle(std::string("发送"), pui::ControlState::Normal);
    sendBtn->setFont(pui::Font::systemFont(15));
    sendBtn->setCornerRadius(4);
    emojiContainer->addSubview(sendBtn);

    // The add board takes the same place as the emoji board; changeInputModeTo keeps at most one
    // of them visible.
    auto addContainer = pui::View::create({0, kShown, kWidth, kBoard});
    addContainer->setAutoresizingMask(stickToBottom);
    addContainer->setBackgroundColor(kBoardBackground);
    addContainer->setHidden(true);
    root->addSubview(addContainer);
    auto line = pui::View::create({0, 0, kWidth, 0.5});
    line->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    line->setBackgroundColor(pui::Color::rgb255(220, 220, 224));
    addContainer->addSubview(line);
    auto aioPic = addBoardButton(4, "aio_icons_pic.png", "照片");
    auto aioCamera = addBoardButton(110, "aio_icons_camera.png", "拍照");
    auto aioHD = addBoardButton(216, "aio_icons_hd.png", "高清拍摄");
    for (const auto& b : {aioPic, aioCamera, aioHD}) addContainer->addSubview(b);

    // The panel is centred over the table's frame and added last, so it draws above the table, the
    // bar and the boards.
    auto recording = recordingPanel(table->frame());
    root->addSubview(recording);

    if (chat) {
        auto& o = chat->outlets();
        o.barContainerView = bar;
        o.chatbg = chatbg;
        o.btnVoice = btnVoice;
        o.tfInput = tfInput;
        o.btnTalk = btnTalk;
        o.btnEmoji = btnEmoji;
        o.btnAdd = btnAdd;
        o.btnKeyboard = btnKeyboard;
        o.emojiContainerView = emojiContainer;
        o.emojiBg = emojiBg;
        o.emojiBoard = emojiBoard;
        o.emojiPageControl = pageControl;
        o.emojiSendBtn = sendBtn;
        o.addContainerView = addContainer;
        o.aioPic = aioPic;
        o.aioCamera = aioCamera;
        o.aioHD = aioHD;
        o.tableView = table;
        o.recordingView = recording;

        // The actions the file wires to its owner. The owner outlives its views.
        using E = pui::ControlEvent;
        // Each wired action captures the raw owner pointer and calls the given member function
        // when its event fires.
        auto wire = [chat](const std::shared_ptr<pui::Button>& b, E events, void (ChatViewController::*action)()) {
            b->addTarget(chat, events, [chat, action](pui::Control&, E) { (chat->*action)(); });
        };
        wire(btnKeyboard, E::TouchUpInside, &ChatViewController::actionKeyboard);
        wire(btnEmoji, E::TouchUpInside, &ChatViewController::actionEmoji);
        wire(btnAdd, E::TouchUpInside, &ChatViewController::actionAdd);
        wire(btnVoice, E::TouchUpInside, &ChatViewController::actionVoice);
        wire(sendBtn, E::TouchUpInside, &ChatViewController::actionEmojiSend);
        wire(aioPic, E::TouchUpInside, &ChatViewController::actionPic);
        wire(aioCamera, E::TouchUpInside, &ChatViewController::actionCamera);
        wire(aioHD, E::TouchUpInside, &ChatViewController::actionHD);
        wire(btnTalk, E::TouchDown, &ChatViewController::actionTalkBegin);
        wire(btnTalk, E::TouchUpInside, &ChatViewController::actionTalkEnd);
        // Both lifting the finger outside the button and a system cancel end the recording through
        // the same action.
        wire(btnTalk, E::TouchUpOutside | E::TouchCancel, &ChatViewController::actionTalkEndOutSide);
    }
    // The file yields a single top-level view.
    return {root};
}

// The owner is not read; the result is a bare root view in the chat's background colour.
std::vector<pui::ViewRef> buildChattingView(pui::Responder*) {
    auto root = pui::View::create({0, 0, kWidth, kShown});
    root->setBackgroundColor(kChatBackground);
    root->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    return {root};
}

}  // namespace

// ChatViewController::loadView calls this when its nib name is not registered yet.
void registerChatInterfaceFiles() {
    pui::InterfaceFiles::registerNib("ChatView", buildChatView);
    pui::InterfaceFiles::registerNib("ChattingView_iPhone", buildChattingView);
}

}  // namespace chat
