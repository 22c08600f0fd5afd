// The chat screen as a user drives it: the input modes and their boards, the
// emoji board from the "Face" list, the delete key, sending text, time rows,
// pull-down history, and the container's live-room bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chat/ChatTables.h"
#include "chat/screens/EmojiKeyLayout.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "tests/chat/screens/ChatScreenFixture.h"
#include "ui/PullRefreshControl.h"

namespace {

using chat::ChatInputMode;
using chat::ChatInputModeNone;
using chat::ChatViewController;
using chat::Message;
using platform::Value;
namespace pui = platform::ui;
using pui::AffineTransform;

// Fixture for the chat-screen tests; each test builds on the shared chat fixture and uses the
// helpers below to reach a joined private chat or to make messages without the chat server.
class ChatScreenTest : public ChatScreenFixture {
protected:
    // A joined private chat of the parent with the teacher.
    Client& joinedChat() {
        // Opens the parent's side of a private chat with the teacher, in the same fixture call
        // form used for broadcast rooms.
        Client& c = open(kParent, 1, kTeacher);
        // EXPECT rather than ASSERT because gtest's fatal assertions return void and cannot be
        // used in a function returning a reference; a failed join is recorded and the test carries
        // on with the client.
        EXPECT_TRUE(joined(c));
        return c;
    }
    // Lets the board and view animations end.
    void settleAnimations() { driver->advance(0.5); }

    // Builds a text message (type 0) locally, for tests that feed the session directly; from is 1
    // by default, giving the teacher's id, while 0 gives the parent's id, though the name stays
    // the teacher's in both cases.
    static std::shared_ptr<Message> message(std::string time, int from = 1) {
        auto m = std::make_shared<Message>();
        // The user id follows the from flag so received and own messages can be mixed in one list.
        m->setUserID(from ? std::uint64_t(kTeacher) : std::uint64_t(kParent));
        m->setName("王老师");
        m->setType(0);
        m->setContent("你好");
        m->setFrom(from);
        // The time string is what the table compares minute by minute when deciding which rows
        // show a time.
        m->setTimeString(time);
        return m;
    }
};

// ---- Input modes --------------------------------------------------------------------------

struct ModeLook {
    // Each flag says whether that control is expected to be visible (not hidden) once the mode is
    // entered.
    bool voice, emoji, add, keyboard, field, talk;
    // Where the keyboard button stands when it shows.
    const char* keyboardAt;
    // Whether the emoji board and the add board are shown in the mode.
    bool emojiBoard, addBoard;
    // The whole view's resting place: 0 or up by the boards' strip; nullopt:
    // wherever the previous mode left it.
    std::optional<double> viewY;
};

// Indexed by mode number 0 to 4, in the order of the row comments, so kLooks[to] is the expected
// look after changeInputModeTo(to); a keyboardAt of "" goes with keyboard false, so it is never
// read.
const ModeLook kLooks[] = {
    /* None */ {true, true, true, false, true, false, "", false, false, 0.0},
    /* Keyboard */ {true, true, true, false, true, false, "", false, false, std::nullopt},
    /* Emoji */ {true, false, true, true, true, false, "emoji", true, false, -216.0},
    /* Add */ {true, true, false, true, true, false, "add", false, true, -216.0},
    /* Voice */ {false, true, true, true, false, true, "voice", false, false, 0.0},
};

// Walks all 25 ordered pairs of the five modes, checking buttons, boards, the keyboard button's
// place, board slide animations and the view's final offset.
TEST_F(ChatScreenTest, InputModeTransitionsHoldForEveryPairOfModes) {
    auto chat = joinedChat().chat();
    auto& o = chat->outlets();
    // Modes are passed as plain ints 0 to 4, the same numbers kLooks and inputMode() use.
    for (int from = 0; from <= 4; ++from) {
        for (int to = 0; to <= 4; ++to) {
            // The trace names the pair, so a failed expectation inside the double loop says which
            // transition broke.
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            // Each pair starts from None with animations settled, so the from mode is always
            // entered the same way and earlier pairs leave no state behind.
            chat->changeInputModeTo(ChatInputModeNone);
            settleAnimations();
            chat->changeInputModeTo(from);
            settleAnimations();
            // Remembered because modes with a nullopt viewY must leave the view where the from
            // mode put it.
            const double fromY = chat->view()->transform().ty;
            // Board animations from entering the from mode are dropped, so the slide check below
            // sees only what the transition to the target mode started.
            o.emojiContainerView->removeAllAnimations();
            o.addContainerView->removeAllAnimations();

            chat->changeInputModeTo(to);
            const ModeLook& look = kLooks[to];
            EXPECT_EQ(chat->inputMode(), to);
            EXPECT_EQ(!o.btnVoice->isHidden(), look.voice);
            EXPECT_EQ(!o.btnEmoji->isHidden(), look.emoji);
            EXPECT_EQ(!o.btnAdd->isHidden(), look.add);
            EXPECT_EQ(!o.btnKeyboard->isHidden(), look.keyboard);
            EXPECT_EQ(!o.tfInput->isHidden(), look.field);
            EXPECT_EQ(!o.btnTalk->isHidden(), look.talk);
            // The keyboard button takes the frame of the button it replaces: emoji in mode 2, add
            // in mode 3, voice in mode 4.
            if (look.keyboard) {
                const auto& place = std::string(look.keyboardAt) == "emoji" ? o.btnEmoji
                                    : std::string(look.keyboardAt) == "add" ? o.btnAdd
                                                                            : o.btnVoice;
                EXPECT_EQ(o.btnKeyboard->frame(), place->frame());
            }
            EXPECT_EQ(!o.emojiContainerView->isHidden(), look.emojiBoard);
            EXPECT_EQ(!o.addContainerView->isHidden(), look.addBoard);

            // A board slides in only when the view is already up.
            auto slides = [](const pui::View& board) {
                // A slide is a transform animation whose start is pushed down (positive ty), so
                // the board rises into place.
                for (const auto& a : board.animations())
                    if (a->key == "transform" && std::get<AffineTransform>(a->from).ty > 0) return true;
                return false;
            };
            // The emoji board slides only when the view was already raised by the keyboard (mode
            // 1) or the add board (mode 3); from None or Voice the whole view moves instead.
            EXPECT_EQ(slides(*o.emojiContainerView), to == 2 && (from == 1 || from == 3));
            EXPECT_EQ(slides(*o.addContainerView), to == 3 && (from == 1 || from == 2));

            settleAnimations();
            // For example Emoji to Keyboard keeps -216, since Keyboard's viewY is nullopt, while
            // Add to Voice returns to 0.
            EXPECT_EQ(chat->view()->transform().ty, look.viewY.value_or(fromY));
            // A shown board must have finished any slide and rest untransformed.
            if (look.emojiBoard) {
                EXPECT_TRUE(o.emojiContainerView->transform().isIdentity());
            }
            if (look.addBoard) {
                EXPECT_TRUE(o.addContainerView->transform().isIdentity());
            }
        }
    }
}

// Drives the modes through real taps and the system keyboard, not changeInputModeTo, to check the
// screen's own handlers.
TEST_F(ChatScreenTest, ButtonsTapsAndTheKeyboardMoveBetweenModes) {
    Client& c = joinedChat();
    auto chat = c.chat();
    auto& o = chat->outlets();
    // A tap into the field: mode 1, the keyboard lifts the view by its height.
    driver->tap(*o.tfInput);
    settleAnimations();
    // Focusing the field is what switches to mode 1; its keyboard notification then lifts the view
    // by the keyboard's height.
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeKeyboard);
    EXPECT_TRUE(pui::Keyboard::shared().isVisible());
    EXPECT_EQ(chat->view()->transform().ty, -pui::Keyboard::kHeight);

    // The emoji button: the board, the keyboard button in its place, no keyboard.
    driver->tap(*o.btnEmoji);
    settleAnimations();
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeEmoji);
    EXPECT_FALSE(pui::Keyboard::shared().isVisible());
    // The emoji board mode lifts the view by the boards' strip of 216 rather than by the keyboard
    // height.
    EXPECT_EQ(chat->view()->transform().ty, -216);
    EXPECT_TRUE(driver->isVisible(*o.emojiContainerView));

    // The keyboard button brings the keyboard back.
    driver->tap(*o.btnKeyboard);
    settleAnimations();
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeKeyboard);
    EXPECT_TRUE(pui::Keyboard::shared().isVisible());

    // A tap on the table puts everything away.
    driver->tap(pui::Point{160, 200});
    settleAnimations();
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeNone);
    EXPECT_FALSE(pui::Keyboard::shared().isVisible());
    // Back in mode 0 the view's transform returns to identity.
    EXPECT_TRUE(chat->view()->transform().isIdentity());

    // Voice mode survives a tap on the table; keyboard notifications move
    // nothing outside mode 1.
    driver->tap(*o.btnVoice);
    settleAnimations();
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeVoice);
    EXPECT_TRUE(driver->isVisible(*o.btnTalk));
    driver->tap(pui::Point{160, 200});
    settleAnimations();
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeVoice);
    EXPECT_TRUE(driver->isVisible(*o.btnTalk));
    // A second text field outside the chat raises the keyboard and posts its notifications while
    // the chat is in voice mode.
    auto other = pui::TextField::create({0, 0, 10, 10});
    window->addSubview(other);
    other->becomeFirstResponder();
    settleAnimations();
    // The view stays put because only mode 1 reacts to keyboard notifications.
    EXPECT_TRUE(chat->view()->transform().isIdentity());
    other->resignFirstResponder();
    other->removeFromSuperview();
}

// ---- The emoji board ----------------------------------------------------------------------

// A bundle like the real one but with its own "Face" list.
class EmojiBundle {
public:
    // Mirrors the real bundle by symlinking every entry except Face.plist into dir_, then points
    // the sandbox at dir_, so each test controls the emoji list and nothing else.
    explicit EmojiBundle(const std::string& dir) : dir_(dir) {
        namespace fs = std::filesystem;
        // Read before setBundle below, so it is still the real bundle's path.
        const std::string real = platform::sandbox::bundle();
        fs::create_directories(dir_);
        for (const auto& e : fs::directory_iterator(real))
            if (e.path().filename() != "Face.plist") fs::create_symlink(e.path(), fs::path(dir_) / e.path().filename());
        platform::sandbox::setBundle(dir_);
    }
    // Restores the sandbox's bundle setting when the bundle goes out of scope, so one case's list
    // does not leak into the next.
    ~EmojiBundle() { platform::sandbox::setBundle(""); }
    // Overwrites Face.plist with the given text as is, which lets tests write damaged lists.
    void write(const std::string& text) { std::ofstream(dir_ + "/Face.plist") << text; }
    // Writes a well-formed array of n entries whose Name values differ by index and which all
    // share one Image, so tags can be matched to list order.
    void entries(int n) {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>";
        for (int i = 0; i < n; ++i)
            s += "<dict><key>Name</key><string>表情" + std::to_string(i) +
                 "</string><key>Image</key><string>face_001</string></dict>";
        write(s + "</array></plist>");
    }

private:
    // Directory holding the symlinks and the test's own Face.plist.
    std::string dir_;
};

TEST_F(ChatScreenTest, EmojiBoardPagesFollowTheListWithTheDeleteKeyInItsSlot) {
    // Each case gives the list size, the expected page count and where every delete key lands.
    struct Case {
        int entries, pages;
        // Slots of the delete keys as (page, row, column).
        std::vector<std::tuple<int, int, int>> deletes;
    };
    // Pages hold 20 emoji plus a delete key in 3 rows of 7: 20 entries fill slots up to (0,2,6);
    // 21 entries put the 21st at (1,0,0) and its page's delete key at (1,0,1); an empty list has
    // no pages and no delete key.
    const Case cases[] = {
        {20, 1, {{0, 2, 6}}},             // one full page: the delete key last
        {21, 2, {{0, 2, 6}, {1, 0, 1}}},  // the second page: one emoji, the delete key beside it
        {1, 1, {{0, 0, 1}}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        // A separate directory per case, since the symlinks already exist in a used one.
        EmojiBundle bundle(sandbox / ("bundle" + std::to_string(c.entries)));
        bundle.entries(c.entries);
        auto chat = ChatViewController::create(app::SharedManager::create());
        // Touching the view loads it, which is when the emoji list is read and the board built.
        chat->view();
        EXPECT_EQ(int(chat->emojiData().count()), c.entries);
        EXPECT_EQ(chat->outlets().emojiPageControl->numberOfPages(), c.pages);
        // One 320-point page of board content per page, for example 640 for 21 entries.
        EXPECT_EQ(chat->outlets().emojiBoard->contentSize().width, 320.0 * c.pages);
        std::vector<std::tuple<int, int, int>> deletes;
        int emoji = 0;
        for (const auto& key : chat->emojiKeys()) {
            const auto f = key->frame();
            // Each key's page is found from its parent page view's x: a parent at 320 gives page
            // 1.
            const int page = int(std::lround(key->superview()->frame().x() / 320));
            // Keys sit on a 44-point grid starting 14 in and 12 down, so a key at x 278 and y 100
            // is in column 6, row 2.
            const int row = int(std::lround((f.y() - 12) / 44)), column = int(std::lround((f.x() - 14) / 44));
            EXPECT_EQ(f.size, platform::Size(28, 28));
            // The delete key carries tag -1; emoji keys carry their index in the list, in order.
            if (key->tag() == -1)
                deletes.emplace_back(page, row, column);
            else
                EXPECT_EQ(key->tag(), emoji++);
        }
        EXPECT_EQ(emoji, c.entries);
        EXPECT_EQ(deletes, c.deletes);
    }
}

// On the pad measures a page holds 50 emoji and a delete key in 3 rows of 17; 51 entries give 53
// keys: 50 emoji, a delete key at index 50 in row 2 column 16, then emoji 50 and a delete key on
// page 1.
TEST(EmojiKeyLayout, PadPagesHoldFiftyInSeventeenColumns) {
    auto keys = chat::emojiKeySlots(51, chat::EmojiBoardMeasures::pad());
    ASSERT_EQ(keys.size(), 53u);
    EXPECT_EQ(keys[50].tag, -1);
    EXPECT_EQ(keys[50].row, 2);
    EXPECT_EQ(keys[50].column, 16);
    EXPECT_EQ(keys[51].page, 1);
    EXPECT_EQ(keys[51].tag, 50);
    EXPECT_EQ(keys[52].tag, -1);
    // Pad pages are 768 wide and the first column starts 18 in, so the first key of page 1 is at
    // 786.
    EXPECT_EQ(keys[51].frame.x(), 768 + 18);
}

// Every one of these lists must leave the board empty rather than partly filled, including one
// whose root is a dictionary and one with a bare string, a nameless entry and a non-string name.
TEST_F(ChatScreenTest, MissingOrDamagedEmojiListGivesAnEmptyBoard) {
    const std::string lists[] = {
        "",                              // missing
        "<plist><dict><key>Name</key>",  // cut short
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Name</key><string>x</string></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>微笑</string><dict><key>Image</key>"
        "<string>face_001</string></dict><dict><key>Name</key><integer>3</integer></dict></array></plist>",
    };
    int n = 0;
    for (const auto& list : lists) {
        SCOPED_TRACE(n);
        EmojiBundle bundle(sandbox / ("broken" + std::to_string(n++)));
        // The empty text means no Face.plist at all, so nothing is written.
        if (!list.empty()) bundle.write(list);
        auto chat = ChatViewController::create(app::SharedManager::create());
        chat->view();
        EXPECT_EQ(chat->emojiData().count(), 0u);
        EXPECT_TRUE(chat->emojiKeys().empty());
        EXPECT_EQ(chat->outlets().emojiPageControl->numberOfPages(), 0);
        // With no list, tag 0 points at no entry and must neither crash nor type anything.
        chat->emojiTap(0);  // a stray tag types nothing
        EXPECT_EQ(chat->tfInput()->text(), "");
    }
}

// Uses the real bundle's emoji list; the assertion ensures keys for tags 0 and 1 and the delete
// key exist.
TEST_F(ChatScreenTest, EmojiKeysTypeNamesAndTheDeleteKeyCutsWholeNames) {
    auto chat = joinedChat().chat();
    auto& o = chat->outlets();
    driver->tap(*o.btnEmoji);
    settleAnimations();
    const auto& keys = chat->emojiKeys();
    ASSERT_GE(keys.size(), 21u);
    // Finds a key by tag; a missing tag yields null, which the tap would dereference.
    auto key = [&](int tag) {
        for (const auto& k : keys)
            if (k->tag() == tag) return k;
        return std::shared_ptr<pui::ImageView>();
    };
    const std::string first = app::stringForKey(chat->emojiData().at(0), "Name");
    const std::string second = app::stringForKey(chat->emojiData().at(1), "Name");
    driver->tap(*key(0));
    driver->tap(*key(1));
    // Each emoji key appends a slash followed by the entry's Name.
    EXPECT_EQ(o.tfInput->text(), "/" + first + "/" + second);
    // The delete key removes the last whole slash-name chunk, not one character.
    driver->tap(*key(-1));
    EXPECT_EQ(o.tfInput->text(), "/" + first);
    driver->tap(*key(-1));
    EXPECT_EQ(o.tfInput->text(), "");
    driver->tap(*key(-1));  // nothing left: nothing happens
    EXPECT_EQ(o.tfInput->text(), "");

    // The page indicator follows the board.
    pui::scrollTo(*driver, *o.emojiBoard, {320, 0});
    EXPECT_EQ(o.emojiPageControl->currentPage(), 1);
}

// removeText looks only at the end of the text: a trailing slash followed by a list name is cut
// whole; anything else loses one character.
TEST_F(ChatScreenTest, RemoveTextCutsANameOrOneCharacter) {
    auto chat = joinedChat().chat();
    const std::string name = app::stringForKey(chat->emojiData().at(0), "Name");
    struct Case {
        std::string text, after;
    };
    const Case cases[] = {
        {"好/" + name, "好"},  // a list name goes whole
        {"/xyz", "/xy"},       // "/" and letters that are no name: one character
        {"/ABC" + std::string(), "/AB"},
        {"a", ""},                   // a text of one character
        {"a😀", "a"},                 // a character outside the 16-bit range goes whole
        {"12345/" + name, "12345"},  // only the end is looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        chat->tfInput()->setText(c.text);
        chat->removeText();
        EXPECT_EQ(chat->tfInput()->text(), c.after);
    }
}

// Checks that the field's editing delegate keeps the caret and typed text consistent after it has
// cut an emoji name itself.
TEST_F(ChatScreenTest, EditsAfterRemoveTextStayInsideTheNewText) {
    auto chat = joinedChat().chat();
    auto field = chat->tfInput();
    const std::string name = app::stringForKey(chat->emojiData().at(0), "Name");
    driver->tap(*field);

    // The backspace key after an emoji removes the emoji and nothing more.
    field->setText("好/" + name);
    pui::pressBackspace(*driver);
    EXPECT_EQ(field->text(), "好");

    // A typed character replacing the text's last unit is kept, at the end.
    field->setText("ab/" + name);
    // Lengths and ranges are in UTF-16 units, so the selection covers exactly the last unit of the
    // name.
    const auto n = platform::text::utf16Length(field->text());
    field->setSelectedRange(pui::TextRange{n - 1, 1});
    // Replacing that unit removes the whole name, then x is added at the new end rather than at
    // the old offset.
    pui::typeText(*driver, "x");
    EXPECT_EQ(field->text(), "abx");
    // The caret sits after x, at unit 3, so the next character follows it.
    EXPECT_EQ(field->selectedRange().location, 3u);
    pui::typeText(*driver, "y");
    EXPECT_EQ(field->text(), "abxy");

    // A whole selection overwritten: the last character goes first, then the
    // rest of the selection is replaced.
    field->setText("hello");
    field->setSelectedRange({0, 5});
    pui::typeText(*driver, "z");
    EXPECT_EQ(field->text(), "z");
}

// ---- Sending text -------------------------------------------------------------------------

TEST_F(ChatScreenTest, TextIsSentAsTypedUpToThreeHundredUnits) {
    Client& c = joinedChat();
    auto chat = c.chat();
    auto field = chat->tfInput();
    driver->tap(*field);

    // 301 units are refused, shown and kept.
    field->setText(std::string(301, 'a'));
    // The return key submits; 301 units are over the limit, so the text stays for editing.
    pui::pressReturn(*driver);
    EXPECT_EQ(field->text(), std::string(301, 'a'));
    EXPECT_TRUE(driver->findByText(ChatViewController::kTooLongText));
    EXPECT_TRUE(chat->messageFrameBuffer().empty());
    // The too-long message is a timed HUD, gone within 1.5 seconds.
    driver->advance(1.5);
    EXPECT_FALSE(chat->hud()->isShowing());

    // Nothing for an empty text; blanks are sent as they are; 300 units go.
    field->setText("");
    // An empty text is rejected at once and returns false.
    EXPECT_FALSE(chat->startSendMessage(""));
    for (const std::string& text : {std::string("   "), std::string(300, 'b')}) {
        // Tapping again refocuses the field, since each successful send leaves mode 1.
        driver->tap(*field);
        field->setText(text);
        pui::pressReturn(*driver);
        EXPECT_EQ(field->text(), "");
    }
    // Status 0 on both frames means the server accepted them; the order follows sending.
    ASSERT_TRUE(until([&] {
        const auto& f = chat->messageFrameBuffer();
        return f.size() == 2 && f[0]->message()->status() == 0 && f[1]->message()->status() == 0;
    }));
    const auto stored = chatServer().privateMessages(kParent, kTeacher);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].content, "   ");
    EXPECT_EQ(stored[1].content, std::string(300, 'b'));
    const auto& own = chat->messageFrameBuffer()[0]->message();
    EXPECT_EQ(own->from(), 0);
    EXPECT_EQ(own->name(), "小明妈妈");
    // The local message takes the id the chat server assigned.
    EXPECT_EQ(own->messageID(), std::uint64_t(stored[0].id));
    // Sending returns the screen to mode 0.
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeNone);

    // The send button of the emoji board sends the field's text too.
    driver->tap(*chat->outlets().btnEmoji);
    settleAnimations();
    field->setText("/" + app::stringForKey(chat->emojiData().at(0), "Name"));
    // The board's send button submits the field's current text, here one emoji name.
    driver->tap(*chat->outlets().emojiSendBtn);
    ASSERT_TRUE(until([&] { return chatServer().privateMessages(kParent, kTeacher).size() == 3; }));
}

// Without a started chat there is no chat user; startSendMessage still returns true but only shows
// the not-signed-in HUD and adds no message.
TEST_F(ChatScreenTest, NobodySignedInToTheChatSendsNothing) {
    // A screen whose chat never started has no chat user.
    auto chat = ChatViewController::create(session(kParent, 1, kTeacher, chatServer().port()));
    window->setRootViewController(chat);
    driver->settle();
    chat->tfInput()->setText("你好");
    EXPECT_TRUE(chat->startSendMessage("你好"));
    EXPECT_TRUE(driver->findByText(ChatViewController::kNotSignedInText));
    EXPECT_TRUE(chat->messageFrameBuffer().empty());
    driver->advance(1.5);
    EXPECT_FALSE(chat->hud()->isShowing());
}

// ---- The table ----------------------------------------------------------------------------

TEST_F(ChatScreenTest, TimeRowsShowWhereTheMinuteChanges) {
    // Messages are added to the session directly and shown with refreshList, without the server.
    auto chat = joinedChat().chat();
    for (const char* t : {"2014-05-12 12:00:00", "2014-05-12 12:00:59", "2014-05-12 12:01:00", "2014-05-12 12:01:30"})
        chat->session()->addMessage(message(t));
    chat->refreshList(false, false);
    const auto& frames = chat->messageFrameBuffer();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[0]->showTime());   // the first always
    EXPECT_FALSE(frames[1]->showTime());  // 12:00:00 and 12:00:59
    EXPECT_TRUE(frames[2]->showTime());   // 12:00:59 and 12:01:00
    EXPECT_FALSE(frames[3]->showTime());
    // The rows show it: the label of a shown time row has its text and room.
    auto cell = std::dynamic_pointer_cast<chat::MessageCell>(
        chat->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(2, 0)));
    ASSERT_TRUE(cell);
    // A shown time row gets a full-width label 20 high, 8 below the cell's top.
    EXPECT_EQ(cell->timeLbl()->frame(), platform::Rect(0, 8, 320, 20));
    EXPECT_FALSE(cell->timeLbl()->text().empty());
}

// With no messages refreshList keeps the offset at 0; with 30 it scrolls so the last row is in
// view.
TEST_F(ChatScreenTest, RefreshScrollsToTheNewestOnlyWhenThereIsOne) {
    auto chat = joinedChat().chat();
    auto table = chat->tableView();
    chat->refreshList(true, false);
    EXPECT_EQ(table->contentOffset().y, 0);
    for (int i = 0; i < 30; ++i) chat->session()->addMessage(message("2014-05-12 12:00:00"));
    chat->refreshList(true, false);
    driver->settle();
    // The bottom offset is content height less visible height, allowing one point of rounding.
    EXPECT_NEAR(table->contentOffset().y, table->contentSize().height - table->bounds().height(), 1);
    auto last = table->cellForRowAtIndexPath(pui::IndexPath::forRow(29, 0));
    EXPECT_TRUE(last);
}

// 25 server messages and a first page of 20 leave 5 for one history request.
TEST_F(ChatScreenTest, PullingDownLoadsOlderMessagesOnceAtATime) {
    for (int i = 0; i < 25; ++i) chatServer().addPrivateMessage(kTeacher, kParent, 0, "第" + std::to_string(i) + "条");
    Client& c = joinedChat();
    auto chat = c.chat();
    auto table = chat->tableView();
    ASSERT_TRUE(until([&] { return chat->messageFrameBuffer().size() == 20; }));
    // Earlier commands are cleared so olderRequests counts only the pull-down loads.
    chatServer().clearReceived();
    pui::scrollTo(*driver, *table, {0, 0});
    // Counts history requests the chat server has received since the clear.
    auto olderRequests = [&] {
        int n = 0;
        for (auto cmd : chatServer().receivedCommands()) n += cmd == testbed::chatwire::kOlder;
        return n;
    };
    // A pull past the control's height starts one history request; the finger
    // still down after the older messages came asks for nothing more.
    auto finger = driver->touchDown({160, 150});
    for (int y = 160; y <= 330; y += 10) {
        driver->touchMove(finger, {160, double(y)});
        driver->advance(0.02);
    }
    // The load either is still running or has already delivered the 5 older messages.
    EXPECT_TRUE(chat->refreshControl()->isRefreshing() || chat->messageFrameBuffer().size() == 25);
    ASSERT_TRUE(until([&] { return chat->messageFrameBuffer().size() == 25; }));
    for (int y = 320; y <= 340; y += 10) {
        driver->touchMove(finger, {160, double(y)});
        driver->advance(0.02);
    }
    driver->touchUp(finger);
    // A condition that is never true just lets 0.3 seconds pass, giving any extra request time to
    // arrive.
    until([] { return false; }, 0.3);
    EXPECT_EQ(olderRequests(), 1);
    EXPECT_FALSE(chat->isLoadMoring());
    EXPECT_FALSE(chat->refreshControl()->isRefreshing());

    // A second pull while a load runs sends nothing.
    chat->refresh();
    EXPECT_TRUE(chat->isLoadMoring());
    chat->refresh();
    ASSERT_TRUE(until([&] { return !chat->isLoadMoring(); }));
    // Two requests in total: the pull and the first direct refresh.
    EXPECT_EQ(olderRequests(), 2);
    // The oldest server message now heads the list.
    EXPECT_EQ(chat->messageFrameBuffer().front()->message()->content(), "第0条");
}

// ---- The live room ------------------------------------------------------------------------

TEST_F(ChatScreenTest, LiveRoomShowsOnlyTheFieldAndTheEmojiButtonAndEveryMessageAsReceived) {
    // The live-room flag is set in the shared manager's values before the room opens, as the
    // container reads it there.
    app::SharedManager::manager().values().set("bLiveChat", Value(true));
    const std::int64_t room = 88;
    chatServer().addRoomMessage(2, room, kTeacher, 0, "欢迎收看");
    Client& c = open(kParent, 2, room);
    auto chat = c.chat();
    ASSERT_TRUE(joined(c));
    auto& o = chat->outlets();
    std::vector<std::string> shown;
    // A control counts as shown only if visible and with a non-empty frame, since a hidden control
    // may also be zero-sized.
    for (const auto& [name, view] : std::vector<std::pair<std::string, pui::ViewRef>>{{"voice", o.btnVoice},
                                                                                      {"field", o.tfInput},
                                                                                      {"talk", o.btnTalk},
                                                                                      {"emoji", o.btnEmoji},
                                                                                      {"add", o.btnAdd},
                                                                                      {"keyboard", o.btnKeyboard}})
        if (driver->isVisible(*view) && !view->frame().isEmpty()) shown.push_back(name);
    EXPECT_EQ(shown, (std::vector<std::string>{"field", "emoji"}));
    EXPECT_EQ(o.tfInput->frame().x(), 10);
    // Field and emoji button share the 320-point bar with 10 points on the left, between them and
    // on the right: an emoji button 30 wide leaves a field 260 wide and puts the button at x 280.
    EXPECT_EQ(o.tfInput->frame().width(), 320 - o.btnEmoji->frame().width() - 30);
    EXPECT_EQ(o.btnEmoji->frame().x(), o.tfInput->frame().maxX() + 10);

    // An own message too is laid out as received, its time on the name row.
    driver->tap(*o.tfInput);
    pui::typeText(*driver, "老师好");
    pui::pressReturn(*driver);
    ASSERT_TRUE(until([&] { return chat->messageFrameBuffer().size() == 2; }));
    for (const auto& f : chat->messageFrameBuffer()) {
        // In a live room even the user's own message is marked as received (non-zero from), so
        // every row uses the left-hand layout.
        EXPECT_NE(f->message()->from(), 0);
        EXPECT_EQ(f->iconF().x(), 10);
        // The time sits at x 160 on the name row, right-aligned, instead of on its own row.
        EXPECT_EQ(f->timeF().x(), 160);
    }
    auto cell = std::dynamic_pointer_cast<chat::MessageCell>(
        chat->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->timeLbl()->textAlignment(), pui::TextAlignment::Right);
    // No sending spinner shows even for the own message.
    EXPECT_FALSE(cell->isShowingSpinner());
}

}  // namespace
