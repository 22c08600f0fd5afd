// Two apps in one private chat, each driven through its screen as its user
// would: a typed text, emoji from the board, a voice message held to talk
// (the microphone a WAV file) and a picture picked from the library folder.
// Each side sees the other's messages with the ids the server gave, and the
// receiver plays the voice message to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "chat/RecorderManager.h"
#include "core/NSDictionaryHelper.h"
#include "platform/media/Image.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "tests/chat/screens/ChatScreenFixture.h"
#include "tests/chat/test_voice_file_support.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/PebbleAssetView.h"
#include "ui/PebbleAssetViewController.h"

namespace {

using chat::Message;
using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;
namespace fs = std::filesystem;

constexpr double kTimeScale = 10;

class ChatJourneyTest : public ChatScreenFixture {
protected:
    void SetUp() override {
        ChatScreenFixture::SetUp();
        platform::settings::set("AudioOutput", Value("silent"));
        platform::settings::set("AudioTimeScale", Value(kTimeScale));
        voicetest::writeWav(sandbox / "voice.wav", voicetest::speechLikePcm(4.0));
        platform::settings::set("AudioCaptureSource", Value("wav:" + (sandbox / "voice.wav")));
        const fs::path album = fs::path(platform::media::PhotoLibrary::defaultRoot()) / "Camera Roll";
        fs::create_directories(album);
        ASSERT_TRUE(Image::blank(800, 600).writeJPEG((album / "outing.jpg").string(), 0.9));
    }

    static std::vector<std::shared_ptr<Message>> messages(const Client& c, int from) {
        std::vector<std::shared_ptr<Message>> out;
        for (const auto& f : c.chat()->messageFrameBuffer())
            if (f->message()->from() == from) out.push_back(f->message());
        return out;
    }

    // Everything a user of `c` sends, through the screen.
    void sendAll(Client& c, const std::string& text) {
        auto chat = c.chat();
        auto& o = chat->outlets();
        auto& d = *c.driver;
        c.window->makeKeyAndVisible();

        // A typed text, sent with the return key.
        d.tap(*o.tfInput);
        ASSERT_TRUE(pui::typeText(d, text));
        ASSERT_TRUE(pui::pressReturn(d));

        // Two emoji from the board, sent with its button.
        d.tap(*o.btnEmoji);
        d.advance(0.5);
        d.tap(*chat->emojiKeys().at(0));
        d.tap(*chat->emojiKeys().at(1));
        d.tap(*o.emojiSendBtn);
        d.advance(0.5);

        // Hold to talk for two seconds of the microphone's sound.
        d.tap(*o.btnVoice);
        d.advance(0.5);
        auto finger = d.touchDown(d.frameInWindow(*o.btnTalk).center());
        d.settle();
        ASSERT_TRUE(chat->isRecording());
        auto& queue = chat::RecorderManager::sharedManager()->audioQueueRecorder();
        for (int i = 1; i <= 20; ++i) {
            ASSERT_TRUE(platform::dispatch::runUntil([&] { return queue.recordedSeconds() >= i * 0.1; }, 10));
            clock->advance(0.1);
        }
        d.touchUp(finger);
        d.settle();

        // A picture from the library.
        d.tap(*o.btnKeyboard);  // back from voice mode
        d.advance(0.5);
        d.tap(*o.btnAdd);
        d.advance(0.5);
        d.tap(*o.aioPic);
        d.advance(1);
        auto picker =
            std::dynamic_pointer_cast<::ui::PebbleAssetPickerController>(c.container->presentedViewController());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(d.tapText("Camera Roll"));
        d.advance(1);
        auto grid = std::dynamic_pointer_cast<::ui::PebbleAssetViewController>(picker->topViewController());
        ASSERT_TRUE(grid);
        auto cell = std::dynamic_pointer_cast<::ui::PebbleAssetViewCell>(
            grid->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(0, 0)));
        ASSERT_TRUE(cell);
        ASSERT_FALSE(cell->assetViews().empty());
        d.tap(*cell->assetViews()[0]);
        d.settle();
        d.tap(*grid->btnFinish());
        d.advance(1);
        EXPECT_FALSE(c.container->presentedViewController());
    }

    // The sender's four messages are acknowledged and the receiver holds them,
    // type by type, with the same ids.
    void expectDelivered(const Client& sender, const Client& receiver, const std::string& text) {
        ASSERT_TRUE(until(
            [&] {
                auto own = messages(sender, 0);
                if (own.size() != 4) return false;
                for (const auto& m : own)
                    if (m->status() != Message::kSent) return false;
                return messages(receiver, 1).size() >= 4;
            },
            30));
        auto own = messages(sender, 0);
        auto got = messages(receiver, 1);
        got.erase(got.begin(), got.end() - 4);
        const int types[] = {0, 0, 2, 1};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(own[i]->type(), types[i]);
            EXPECT_EQ(got[i]->type(), types[i]);
            EXPECT_NE(own[i]->messageID(), 0u);
            EXPECT_EQ(got[i]->messageID(), own[i]->messageID());
            EXPECT_EQ(got[i]->userID(), own[i]->userID());
        }
        EXPECT_EQ(got[0]->content(), text);
        const std::string emoji = "/" + app::stringForKey(sender.chat()->emojiData().at(0), "Name") + "/" +
                                  app::stringForKey(sender.chat()->emojiData().at(1), "Name");
        EXPECT_EQ(own[1]->content(), emoji);
        EXPECT_EQ(got[1]->content(), emoji);
        // The voice message: its length, and the file the receiver wrote is the sender's.
        EXPECT_EQ(got[2]->data(), platform::Bytes(own[2]->data().begin(), own[2]->data().begin() + 4));
        EXPECT_EQ(voicetest::readBytes(got[2]->content()),
                  std::vector<std::uint8_t>(own[2]->data().begin() + 4, own[2]->data().end()));
        // Two seconds held (the length is cut to whole milliseconds).
        EXPECT_GE(std::int32_t(own[2]->data()[0] | own[2]->data()[1] << 8), 1990);
        // The picture: 640 wide as sent.
        EXPECT_EQ(Image::fromFile(got[3]->content()).size(), platform::Size(640, 480));
        // The receiver's table shows the text in its row.
        const auto& frames = receiver.chat()->messageFrameBuffer();
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i]->message() == got[0])
                receiver.chat()->tableView()->scrollToRowAtIndexPath(pui::IndexPath::forRow(int(i), 0),
                                                                     pui::TableViewScrollPosition::Middle, false);
        receiver.driver->settle();
        EXPECT_TRUE(receiver.driver->findByText(text));
    }
};

TEST_F(ChatJourneyTest, TwoAppsExchangeTextEmojiVoiceAndPictureThroughTheirScreens) {
    Client& parent = open(kParent, 1, kTeacher);
    Client& teacher = open(kTeacher, 1, kParent);
    ASSERT_TRUE(joined(parent));
    ASSERT_TRUE(joined(teacher));

    sendAll(parent, "王老师好，明天春游几点出发？");
    if (HasFatalFailure()) return;
    expectDelivered(parent, teacher, "王老师好，明天春游几点出发？");
    if (HasFatalFailure()) return;
    sendAll(teacher, "八点在校门口集合");
    if (HasFatalFailure()) return;
    expectDelivered(teacher, parent, "八点在校门口集合");
    if (HasFatalFailure()) return;

    // The teacher plays the parent's voice message to its end: a tap on its bubble.
    auto chat = teacher.chat();
    auto received = messages(teacher, 1);
    auto voice = received[2];
    int row = -1;
    const auto& frames = chat->messageFrameBuffer();
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i]->message() == voice) row = int(i);
    ASSERT_GE(row, 0);
    teacher.window->makeKeyAndVisible();
    chat->tableView()->scrollToRowAtIndexPath(pui::IndexPath::forRow(row, 0), pui::TableViewScrollPosition::Middle,
                                              false);
    teacher.driver->settle();
    auto cell = std::dynamic_pointer_cast<chat::MessageCell>(
        chat->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(row, 0)));
    ASSERT_TRUE(cell);
    const auto started = std::chrono::steady_clock::now();
    teacher.driver->tap(*cell->contentBtn());
    EXPECT_TRUE(chat->isPlaying());
    ASSERT_TRUE(until([&] { return !chat->isPlaying(); }, 20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Two seconds of sound, played ten times faster than real time.
    EXPECT_GE(seconds, 1.8 / kTimeScale);
}

}  // namespace
