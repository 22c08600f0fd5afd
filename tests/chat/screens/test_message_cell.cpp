// One chat row: the voice length, the spinner and the warning mark by status
// and side, reuse across rows, the heads' placeholders, pictures and videos
// that cannot or may not be shown, and the bubble's taps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chat/ChatFiles.h"
#include "chat/screens/MessageCell.h"
#include "chat/screens/MessageFrame.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/MyImageView.h"

namespace {

using chat::Message;
using chat::MessageCell;
using chat::MessageFrame;
using platform::media::Image;
namespace pui = platform::ui;

struct Taps : chat::MessageCellDelegate {
    std::vector<std::string> voices;
    int pictures = 0, videos = 0;
    void playVoiceCallback(const std::string& path) override { voices.push_back(path); }
    void showRawImageCallback(const std::shared_ptr<Message>&) override { ++pictures; }
    void playVideoCallback(const std::shared_ptr<Message>&) override { ++videos; }
};

class MessageCellTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        app::SharedManager::manager().setValues(platform::Value::dictionary({{"bLiveChat", platform::Value(false)}}));
        cell = MessageCell::create(pui::TableViewCellStyle::Default, "Cell0", nullptr, {});
        cell->setFrame({0, 0, 320, 200});
        cell->setDelegate(taps);
        window->addSubview(cell);
    }
    void TearDown() override {
        cell->removeFromSuperview();
        app::SharedManager::manager().setValues(platform::Value::dictionary());
        ScreenFixture::TearDown();
    }

    static std::shared_ptr<Message> message(int type, int from, std::string content = {}, platform::Bytes data = {}) {
        auto m = std::make_shared<Message>();
        m->setType(type);
        m->setFrom(from);
        m->setUserID(from ? 1001 : 1003);
        m->setContent(std::move(content));
        m->setData(std::move(data));
        m->setTimeString("2014-05-13 08:00:00");
        return m;
    }
    void show(const std::shared_ptr<Message>& m) {
        auto f = std::make_shared<MessageFrame>();
        f->setMessage(m, true);
        f->cellHeight();
        cell->setMessageFrame(f);
        driver->settle();
    }
    // A picture file of our own making.
    static std::string ownPicture(int w, int h) {
        const std::string path = app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID());
        Image::blank(w, h).writeJPEG(path, 0.8);
        return path;
    }

    TempSandbox sandbox;
    std::shared_ptr<MessageCell> cell;
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

TEST(MessageCellVoice, LengthIsRoundedUpToWholeSeconds) {
    struct Case {
        platform::Bytes data;
        const char* text;
    };
    const Case cases[] = {
        {{0xE9, 0x03, 0, 0}, "2\""},                                     // 1001 ms
        {{0xE8, 0x03, 0, 0}, "1\""},                                     // 1000 ms
        {{0, 0, 0, 0}, "0\""},       {{0xE8, 0x03, 0, 0, 9, 9}, "1\""},  // the file after the length is not read
        {{0xE8, 0x03}, "0\""},                                           // too short to hold a length
    };
    for (const auto& c : cases) EXPECT_EQ(MessageCell::voiceLengthText(c.data), c.text);
}

TEST_F(MessageCellTest, OwnMessagesShowTheirSendingAndFailureAndReusedRowsForgetThem) {
    auto own = message(0, 0, "你好");
    own->setStatus(Message::kSending);
    show(own);
    const auto bubble = cell->contentBtn()->frame();
    EXPECT_TRUE(cell->isShowingSpinner());
    EXPECT_EQ(cell->activity()->frame(), platform::Rect(bubble.x() - 20, bubble.maxY() - 30, 20, 20));
    EXPECT_FALSE(cell->isShowingWarning());

    own->setStatus(Message::kFailed);
    show(own);
    EXPECT_FALSE(cell->isShowingSpinner());
    ASSERT_TRUE(cell->isShowingWarning());
    EXPECT_EQ(cell->warning()->frame(), platform::Rect(bubble.x() - 24, bubble.maxY() - 35, 24, 24));

    own->setStatus(Message::kSent);
    show(own);
    EXPECT_FALSE(cell->isShowingSpinner());
    EXPECT_FALSE(cell->isShowingWarning());

    // A received row in a cell that showed a failed own one: neither mark.
    own->setStatus(Message::kFailed);
    show(own);
    auto received = message(0, 1, "收到");
    received->setStatus(Message::kFailed);  // whatever it says, a received row has no marks
    show(received);
    EXPECT_FALSE(cell->isShowingSpinner());
    EXPECT_FALSE(cell->isShowingWarning());
    EXPECT_EQ(cell->contentBtn()->backgroundImageForState(pui::ControlState::Normal).leftCapWidth(), 24);
}

TEST_F(MessageCellTest, HeadsWithoutAnAddressShowTheirSidesPlaceholder) {
    show(message(0, 1, "a"));
    EXPECT_EQ(cell->iconView()->imageForState(pui::ControlState::Normal), Image::named("H000L.png"));
    EXPECT_EQ(cell->iconView()->frame().x(), 10);
    show(message(0, 0, "b"));
    EXPECT_EQ(cell->iconView()->imageForState(pui::ControlState::Normal), Image::named("H000R.png"));
    EXPECT_EQ(cell->iconView()->frame().x(), 270);
}

TEST_F(MessageCellTest, VoiceRowsFaceTheirSideAndTapsAskForTheFile) {
    show(message(2, 1, "/a/b.spx", {0xB8, 0x0B, 0, 0}));
    EXPECT_EQ(cell->contentVoiceView()->frame(), platform::Rect(20, 20, 20, 20));
    EXPECT_EQ(cell->voiceLbl()->frame(), platform::Rect(44, 20, 46, 20));
    EXPECT_EQ(cell->voiceLbl()->text(), "3\"");
    EXPECT_EQ(cell->voiceLbl()->textAlignment(), pui::TextAlignment::Left);
    driver->tap(*cell->contentBtn());
    // A touch that ends off the bubble plays too.
    auto t = driver->touchDown(driver->frameInWindow(*cell->contentBtn()).center());
    driver->touchMove(t, {5, 190});
    driver->touchUp(t);
    EXPECT_EQ(taps->voices, (std::vector<std::string>{"/a/b.spx", "/a/b.spx"}));

    show(message(2, 0, "/c.spx", {0x10, 0x27, 0, 0}));
    EXPECT_EQ(cell->contentVoiceView()->frame(), platform::Rect(70, 20, 20, 20));
    EXPECT_EQ(cell->voiceLbl()->frame(), platform::Rect(20, 20, 46, 20));
    EXPECT_EQ(cell->voiceLbl()->textAlignment(), pui::TextAlignment::Right);
    EXPECT_EQ(cell->voiceLbl()->text(), "10\"");
    // A text row in the same cell has no voice parts and no voice action.
    show(message(0, 1, "字"));
    EXPECT_FALSE(cell->contentVoiceView()->superview());
    driver->tap(*cell->contentBtn());
    EXPECT_EQ(taps->voices.size(), 2u);
}

TEST_F(MessageCellTest, PicturesShowFromOwnFilesOnlyAndAPlaceholderOtherwise) {
    show(message(1, 1, ownPicture(720, 480)));
    EXPECT_EQ(cell->contentImageView()->frame(), platform::Rect(20, 20, 180, 120));
    EXPECT_EQ(cell->contentImageView()->image().size(), platform::Size(720, 480));
    driver->tap(*cell->contentBtn());
    EXPECT_EQ(taps->pictures, 1);

    // Bytes that do not decode, and a path outside AppFiles: the placeholder.
    const std::string damaged = app::CommonHelper::getAppFilesPath("Chat-damaged");
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(damaged, std::string(300, '\x42')));
    const std::string outside = sandbox / "elsewhere.jpg";
    Image::blank(50, 50).writeJPEG(outside, 0.8);
    for (const std::string& path : {damaged, outside, std::string()}) {
        SCOPED_TRACE(path);
        show(message(1, 1, path));
        EXPECT_EQ(cell->contentImageView()->image(), Image::named(MessageCell::kPictureFailedImage));
        EXPECT_EQ(cell->contentBtn()->frame().size, platform::Size(40, 40));
        EXPECT_EQ(cell->contentImageView()->frame(), platform::Rect(8, 8, 24, 24));
    }
}

// A received picture's name is its room and message: when a message of that id
// brings another picture (another school, the same sandbox), the row shows the
// picture now in the file, not the one decoded for the name before, even when
// the file's time or its size or the file itself is all that changed.
TEST_F(MessageCellTest, APictureWrittenAgainUnderItsNameShowsAsItIsNow) {
    namespace fs = std::filesystem;
    // A picture of the size in exactly `length` bytes (decoders stop at its end).
    auto jpeg = [](platform::Size size, std::size_t length) {
        const auto data = Image::blank(int(size.width), int(size.height)).jpegData(0.8);
        std::string bytes(data.begin(), data.end());
        EXPECT_LE(bytes.size(), length);
        bytes.resize(length, '\0');
        return bytes;
    };
    const platform::Size wide(720, 480), tall(480, 720);
    enum class Write { Kept, InPlace, Replaced };
    const struct {
        const char* what;
        std::size_t firstLength, secondLength;
        Write second;
        bool sameTime;
    } cases[] = {
        {"kept again under its name", 8000, 8500, Write::Kept, false},
        {"rewritten in place to another size, the same time", 8000, 8500, Write::InPlace, true},
        {"replaced by a file of the same size and time", 8000, 8000, Write::Replaced, true},
    };
    std::uint64_t messageID = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = chat::ChatFiles::receivedFileName(1, 1001, messageID++, false);
        const std::string path = chat::ChatFiles::keepReceivedFile(name, jpeg(wide, c.firstLength));
        ASSERT_FALSE(path.empty());
        const auto firstTime = fs::last_write_time(path);
        show(message(1, 1, path));
        EXPECT_EQ(cell->contentImageView()->image().size(), wide);

        const std::string bytes = jpeg(tall, c.secondLength);
        switch (c.second) {
            case Write::Kept:
                ASSERT_EQ(chat::ChatFiles::keepReceivedFile(name, bytes), path);
                break;
            case Write::InPlace:
                std::ofstream(path, std::ios::binary | std::ios::trunc)
                    .write(bytes.data(), std::streamsize(bytes.size()));
                break;
            case Write::Replaced:
                ASSERT_TRUE(platform::sandbox::writeFileAtomically(path, bytes));
                break;
        }
        if (c.sameTime) fs::last_write_time(path, firstTime);
        show(message(1, 1, path));
        EXPECT_EQ(cell->contentImageView()->image().size(), tall);
    }
}

TEST_F(MessageCellTest, VideosPlayOnlyFromAddressesAPeerMayGive) {
    const std::string local = sandbox / "clip.mp4";
    struct Case {
        int from;
        std::string address;
        std::string played;  // how the player's address begins
    };
    const Case cases[] = {
        {1, "http://school.example/v.mp4", "http://school.example/"},
        {1, "/Upload/Video/v.mp4", "http://127.0.0.1"},
        {1, local, "http://127.0.0.1"},  // a peer's path is a server path, never a local file
        {1, "clip.mp4", ""},
        {0, local, "file://"},  // an own message before its upload names its file
    };
    platform::settings::set("AppServer", "127.0.0.1:9");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string info = "0;320.000000;240.000000;;1000;3;0;" + c.address;
        show(message(3, c.from, info));
        ASSERT_TRUE(cell->videoView());
        const std::string url = cell->videoView()->playableUrl();
        EXPECT_EQ(url.substr(0, c.played.size()), c.played);
        if (c.played.empty()) {
            EXPECT_EQ(url, "");
        }
        EXPECT_EQ(cell->videoView()->frame(), platform::Rect(20, 20, 160, 120));
    }
    // Without thumbnail bytes the view shows what it finds itself; with them, those.
    show(message(3, 1, "0;320.000000;240.000000;;1000;3;0;http://x/v.mp4"));
    EXPECT_TRUE(cell->videoView()->image());
    const auto jpeg = Image::blank(32, 24).jpegData(0.8);
    show(message(3, 0, "0;320.000000;240.000000;;1000;3;0;" + local, platform::Bytes(jpeg.begin(), jpeg.end())));
    EXPECT_EQ(cell->videoView()->image().size(), platform::Size(32, 24));
    driver->tap(*cell->contentBtn());
    EXPECT_EQ(taps->videos, 1);
}

}  // namespace
