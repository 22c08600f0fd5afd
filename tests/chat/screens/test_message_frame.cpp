// Message row layout: content sizes by type, positions in private chats and live
// rooms, the row height, and the cache that keeps a laid-out row.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "chat/Message.h"
#include "chat/screens/MessageDisplay.h"
#include "chat/screens/MessageFrame.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Screen.h"
#include "tests/support/TempSandbox.h"

namespace {

using chat::Message;
using chat::MessageFrame;
using platform::Rect;
using platform::Size;
using platform::media::Image;
using platform::ui::Screen;

// Each test runs on a 320x568 main screen with the bLiveChat flag absent; TearDown restores the
// screen size and clears the flag, so neither shared value carries into other tests.
class MessageFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedScreen_ = Screen::main().bounds().size;
        Screen::main().setSize({320, 568});
        app::SharedManager::manager().values().remove("bLiveChat");
    }
    void TearDown() override {
        Screen::main().setSize(savedScreen_);
        app::SharedManager::manager().values().remove("bLiveChat");
    }

    // Writes the session flag that switches layout to the live-room form; the frame reads it only
    // when it lays out.
    static void setLive(bool live) { app::SharedManager::manager().values().set("bLiveChat", live); }

    // A real PNG of that many pixels where the chat keeps its pictures.
    std::string png(const std::string& name, int w, int h) {
        // Pictures are written under the app files with the Chat- prefix because the frame opens
        // pictures only there; other paths fall back to the 40x40 bubble.
        std::string path = app::CommonHelper::getAppFilesPath("Chat-" + name);
        EXPECT_TRUE(Image::blank(w, h).writePNG(path));
        return path;
    }

    // In these tests type 0 is text, 1 a picture, 2 voice and 3 video; from 1 marks a received
    // message and 0 an own one.
    static std::shared_ptr<Message> message(int type, std::string content, int from = 1) {
        auto m = std::make_shared<Message>();
        m->setType(type);
        m->setContent(std::move(content));
        m->setFrom(from);
        return m;
    }

    TempSandbox sandbox_;
    Size savedScreen_;
};

TEST_F(MessageFrameTest, ContentSizeAndBubbleByType) {
    // A picture file the chat did not make is never opened.
    std::string outside = sandbox_ / "outside.png";
    // A real image, but outside the app files, so it must be ignored.
    EXPECT_TRUE(Image::blank(720, 480).writePNG(outside));
    std::string notPicture = app::CommonHelper::getAppFilesPath("Chat-notes");
    std::ofstream(notPicture) << "not a picture";
    // A folder whose name looks like a picture file.
    std::filesystem::create_directory(sandbox_ / "folder.png");

    struct Case {
        const char* label;
        int type;
        std::string content;
        std::optional<Size> contentS;  // nothing: left as it was
        Size bubble;
    };
    // Widths up to 360 are halved (200x100 gives 100x50, 360x722 gives 180x361), while wider
    // pictures are fitted to width 180 (361x722 gives 180x360, 720x480 gives 180x120). The bubble
    // is the content plus 40 each way. Video info must have exactly 8 fields, and every fallback
    // gives a 40x40 bubble.
    const Case cases[] = {
        {"720x480 picture", 1, png("wide.png", 720, 480), Size(180, 120), {220, 160}},
        {"200x100 picture", 1, png("small.png", 200, 100), Size(100, 50), {140, 90}},
        {"360 wide is not scaled", 1, png("edge.png", 360, 722), Size(180, 361), {220, 401}},
        {"361 wide is scaled", 1, png("over.png", 361, 722), Size(180, 360), {220, 400}},
        {"voice", 2, "/nowhere/Chat-1.spx", Size(70, 20), {110, 60}},
        {"video", 3, "12345;720.000000;480.000000;;99;7;0;/v.mp4", Size(180, 120), {220, 160}},
        {"video 200x100", 3, "1;200;100;;0;0;0;", Size(100, 50), {140, 90}},
        {"video of 7 fields", 3, "12345;720.000000;480.000000;;99;7;0", std::nullopt, {40, 40}},
        {"video of 9 fields", 3, "1;720;480;;0;0;0;;", std::nullopt, {40, 40}},
        {"missing picture", 1, sandbox_ / "gone.png", std::nullopt, {40, 40}},
        {"picture not an image", 1, notPicture, std::nullopt, {40, 40}},
        {"picture path is a folder", 1, sandbox_ / "folder.png", std::nullopt, {40, 40}},
        {"picture path is a device", 1, "/dev/zero", std::nullopt, {40, 40}},
        {"picture path is an address", 1, "http://127.0.0.1:9/a.png", std::nullopt, {40, 40}},
        {"picture outside AppFiles", 1, outside, std::nullopt, {40, 40}},
        {"unknown type", 9, "x", std::nullopt, {40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A voice row first, so a fallback shows that contentS is left alone.
        MessageFrame frame;
        frame.setMessage(message(2, ""));
        frame.cellHeight();
        frame.setMessage(message(c.type, c.content));
        frame.cellHeight();
        // A case with no contentS expects the voice row's 70x20, which shows that the fallback
        // kept the earlier value.
        EXPECT_EQ(frame.contentS(), c.contentS.value_or(Size(70, 20)));
        EXPECT_EQ(frame.contentF().size, c.bubble);
    }
}

TEST_F(MessageFrameTest, PositionsAndRowHeight) {
    struct Case {
        const char* label;
        bool live;
        int from;
        bool showTime;
        double W;
        bool missingPicture;  // a 40x40 bubble instead of a 110x60 voice bubble
        Rect timeF, iconF, nameF, contentF;
        double cellHeight;
    };
    const Rect none = Rect::zero();
    // The head sits at x 10 for received rows and at W - 50 for own ones (270 on 320, 325 on 375);
    // an own bubble ends 10 left of the head, so 270 - 10 - 110 = 150. The row height is the
    // content's bottom, plus 12 where a margin applies: 24 + 60 = 84 without, 52 + 60 + 12 = 124
    // with. The small own bubble ends at 42, so the height is the head's bottom, 50.
    const Case cases[] = {
        {"received, time hidden: no margin",
         false,
         1,
         false,
         320,
         false,
         none,
         {10, 10, 40, 40},
         {70, 12, 100, 12},
         {60, 24, 110, 60},
         84},
        {"received, time shown: margin",
         false,
         1,
         true,
         320,
         false,
         {0, 8, 320, 20},
         {10, 38, 40, 40},
         {70, 40, 100, 12},
         {60, 52, 110, 60},
         124},
        {"own: bubble right edge 10 left of the head",
         false,
         0,
         false,
         320,
         false,
         none,
         {270, 10, 40, 40},
         {330, 12, 100, 12},
         {150, 2, 110, 60},
         62},
        {"own on a wider screen",
         false,
         0,
         true,
         375,
         false,
         {0, 8, 375, 20},
         {325, 38, 40, 40},
         {385, 40, 100, 12},
         {205, 30, 110, 60},
         102},
        {"own, small bubble: row reaches the head's bottom",
         false,
         0,
         false,
         320,
         true,
         none,
         {270, 10, 40, 40},
         {330, 12, 100, 12},
         {220, 2, 40, 40},
         50},
        {"live: time on the name row, margin always",
         true,
         1,
         false,
         320,
         false,
         {160, 12, 140, 20},
         {10, 10, 40, 40},
         {70, 12, 100, 12},
         {60, 24, 110, 60},
         96},
        {"live ignores showTime",
         true,
         1,
         true,
         320,
         false,
         {160, 12, 140, 20},
         {10, 10, 40, 40},
         {70, 12, 100, 12},
         {60, 24, 110, 60},
         96},
        {"live shows an own message as received",
         true,
         0,
         false,
         320,
         false,
         {160, 12, 140, 20},
         {10, 10, 40, 40},
         {70, 12, 100, 12},
         {60, 24, 110, 60},
         96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the width changes per case; the height stays 568.
        Screen::main().setSize({c.W, 568});
        // The sender is set before the room turns live, so an own message stays own.
        setLive(false);
        // A missing picture file gives the 40x40 bubble; otherwise an empty voice row gives
        // 110x60.
        auto m = c.missingPicture ? message(1, sandbox_ / "gone.png", c.from) : message(2, "", c.from);
        setLive(c.live);
        MessageFrame frame;
        frame.setMessage(m, c.showTime);
        EXPECT_EQ(frame.cellHeight(), c.cellHeight);
        EXPECT_EQ(frame.timeF(), c.timeF);
        EXPECT_EQ(frame.iconF(), c.iconF);
        EXPECT_EQ(frame.nameF(), c.nameF);
        EXPECT_EQ(frame.contentF(), c.contentF);
        // In every case the row is at least as tall as the head.
        EXPECT_GE(frame.cellHeight(), frame.iconF().maxY());
    }
}

// The frames are computed once; only a change of message, time flag or status
// lays the row out again. A picture removed after the first layout shows which.
TEST_F(MessageFrameTest, LayoutIsKeptUntilSomethingChanges) {
    auto m = message(1, png("kept.png", 720, 480));
    MessageFrame frame;
    EXPECT_FALSE(frame.isCellHeightReady());
    frame.setMessage(m, true);
    const double height = frame.cellHeight();
    ASSERT_EQ(frame.contentF().size, Size(220, 160));
    // The file is deleted after the first layout, so a new layout would give the 40x40 fallback;
    // an unchanged 220x160 shows that the kept layout was used.
    std::filesystem::remove(m->content());

    // Setting the same message, time flag and status again must not mark the layout stale.
    frame.setMessage(m, true);
    frame.setShowTime(true);
    frame.setStatus(m->status());
    EXPECT_TRUE(frame.isCellHeightReady());
    EXPECT_EQ(frame.cellHeight(), height);
    EXPECT_EQ(frame.contentF().size, Size(220, 160));

    // The session flag is read at the next layout, not watched.
    setLive(true);
    EXPECT_EQ(frame.cellHeight(), height);
    setLive(false);

    // setStatus writes through to the message as well as the frame and marks the layout stale; the
    // new layout then finds the picture gone.
    frame.setStatus(Message::kFailed);
    EXPECT_EQ(m->status(), Message::kFailed);
    EXPECT_EQ(frame.status(), Message::kFailed);
    EXPECT_FALSE(frame.isCellHeightReady());
    frame.cellHeight();
    EXPECT_EQ(frame.contentF().size, Size(40, 40));

    // Each change makes the row stale on its own.
    frame.setShowTime(false);
    EXPECT_FALSE(frame.isCellHeightReady());
    frame.cellHeight();
    frame.setMessage(m);  // same message, same flag
    EXPECT_TRUE(frame.isCellHeightReady());
    frame.setMessage(std::make_shared<Message>(*m));  // an equal copy is another message
    EXPECT_FALSE(frame.isCellHeightReady());
    frame.cellHeight();
    // Only the flag changes, from false to true, on the same message, and that alone makes the row
    // stale.
    frame.setMessage(frame.message(), true);
    EXPECT_FALSE(frame.isCellHeightReady());
}

TEST_F(MessageFrameTest, TextIsMeasuredInTheBubbleWidth) {
    // Lays out a text message and checks the bubble: the content view's size less 9 in width and
    // 15 in height, plus 40 each way, placed at (60, 24) as for a received row without time.
    auto heightOf = [](const std::string& text, Size* contentS) {
        MessageFrame frame;
        frame.setMessage(message(0, text));
        double h = frame.cellHeight();
        *contentS = frame.contentS();
        EXPECT_EQ(frame.contentF().size, Size(contentS->width - 9 + 40, contentS->height - 15 + 40));
        EXPECT_EQ(frame.contentF().origin, platform::Point(60, 24));
        return h;
    };
    Size shortS, longS, emojiS;
    std::string longText;
    // Twenty copies of a long sentence give a text many lines high at the fixed width.
    for (int i = 0; i < 20; ++i) longText += "今天下午三点开家长会，请准时到校。";
    const double shortH = heightOf("好的", &shortS);
    const double longH = heightOf(longText, &longS);
    heightOf("/微笑/微笑/微笑", &emojiS);
    // The view keeps the width (W - 120) - 20 and grows in height.
    EXPECT_EQ(shortS.width, 180);
    EXPECT_EQ(longS.width, 180);
    EXPECT_GT(longS.height, shortS.height * 4);
    EXPECT_GT(longH, shortH);
    // Emoji pictures are 28 high, taller than a 16-point line.
    EXPECT_GE(emojiS.height, 28);

    // On a 375-wide screen the width becomes (375 - 120) - 20 = 235.
    Screen::main().setSize({375, 667});
    Size wideS;
    heightOf("好的", &wideS);
    EXPECT_EQ(wideS.width, 235);
}

TEST_F(MessageFrameTest, ContentDisplayIsCachedUntilTheContentChanges) {
    auto own = message(0, "hello /微笑", 0);
    // contentDisplay returns a shared display string for the message and gives back the same
    // object while the content is unchanged.
    auto first = chat::contentDisplay(*own);
    ASSERT_TRUE(first);
    EXPECT_EQ(chat::contentDisplay(*own), first);
    ASSERT_FALSE(first->runs().empty());
    // An own message's text starts white at 16 points; the received one below starts black.
    EXPECT_EQ(first->runs().front().attributes.foregroundColor, platform::ui::Color::white());
    EXPECT_EQ(first->runs().front().attributes.font->pointSize(), 16);

    // Setting equal content keeps the cached object; only different text builds a new one.
    own->setContent("hello /微笑");
    EXPECT_EQ(chat::contentDisplay(*own), first);
    own->setContent("bye");
    EXPECT_NE(chat::contentDisplay(*own), first);
    EXPECT_EQ(chat::contentDisplay(*own)->string(), "bye");

    auto received = message(0, "hi", 1);
    EXPECT_EQ(chat::contentDisplay(*received)->runs().front().attributes.foregroundColor, platform::ui::Color::black());
}

}  // namespace
