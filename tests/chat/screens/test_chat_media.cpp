// The chat screen's media: voice recordings kept or dropped by their length,
// the 60 s limit, playback one at a time and past files that do not decode;
// pictures from the sheet; HD clips and videos through the chunked upload;
// names and heads from the user service; private-chat creation.
#include <gtest/gtest.h>

#include <filesystem>

#include "chat/User.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/chat/screens/ChatScreenFixture.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/core/ServerTestSupport.h"
#include "tests/platform/media/test_video_support.h"
#include "ui/ImageActionSheet.h"
#include "ui/VideoInfo.h"

namespace {

using chat::ChatViewController;
using chat::Message;
using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;
namespace fs = std::filesystem;

// Every test in this fixture runs with audio output set to silent and AudioTimeScale set to 10,
// both set before any client opens, so each chat screen that a test creates sees them.
class ChatMediaTest : public ChatScreenFixture {
protected:
    void SetUp() override {
        ChatScreenFixture::SetUp();
        platform::settings::set("AudioOutput", Value("silent"));
        platform::settings::set("AudioTimeScale", Value(10.0));
    }

    // Opens the parent's client in room 1 with the teacher as partner. EXPECT_TRUE rather than
    // ASSERT_TRUE is used because a function that returns a reference cannot hold a fatal
    // assertion, so a failed join is recorded and the client is still returned.
    Client& joinedChat() {
        Client& c = open(kParent, 1, kTeacher);
        EXPECT_TRUE(joined(c));
        return c;
    }

    // A voice message file as the recorder leaves it: speex in ogg, in AppFiles.
    static std::string voiceFile(double seconds) {
        const std::string path =
            app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID() + ".spx");
        auto pcm = voicetest::speechLikePcm(seconds);
        auto writer = chat::Encapsulator::initWithFileName(path);
        writer->prepareForEncapsulating();
        // The length argument is a byte count, pcm.size() * 2, meaning two bytes per sample.
        writer->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
        writer->stopEncapsulating(false);
        // Waits for the writer to go idle so that the file is complete before a test reads its
        // size or bytes.
        writer->waitUntilIdle();
        return path;
    }
    // Decodes the first four bytes as a little-endian 32-bit value; at() throws if there are fewer
    // than four. For example, bytes 0x39 0x30 0x00 0x00 give 12345.
    static std::int32_t le32(const platform::Bytes& b) {
        return std::int32_t(std::uint32_t(b.at(0)) | std::uint32_t(b.at(1)) << 8 | std::uint32_t(b.at(2)) << 16 |
                            std::uint32_t(b.at(3)) << 24);
    }
    // Returns null when the buffer is empty, so the until() predicates below check m before using
    // it.
    static std::shared_ptr<Message> last(const std::shared_ptr<ChatViewController>& chat) {
        const auto& f = chat->messageFrameBuffer();
        return f.empty() ? nullptr : f.back()->message();
    }
};

TEST_F(ChatMediaTest, RecordingsAreKeptOrDroppedByTheirLength) {
    auto chat = joinedChat().chat();
    struct Case {
        double seconds;
        bool sent;
        std::int32_t ms;
    };
    // The file always holds 0.6 s of sound, and only the reported length decides the outcome. 0.4
    // s is dropped and 0.5 s is kept, so the lower bound is inclusive. 60.0 s is kept and 60.5 s
    // is dropped. 12.3456 s is stored as 12345 ms, which is truncated, not rounded.
    const Case cases[] = {
        {0.4, false, 0}, {0.5, true, 500}, {12.3456, true, 12345}, {60.0, true, 60000}, {60.5, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::size_t before = chat->messageFrameBuffer().size();
        const std::string file = voiceFile(0.6);
        chat->recordingFinishedWithFileName(file, c.seconds);
        // A dropped recording's file is deleted and a kept one stays, so the file's existence must
        // match c.sent.
        EXPECT_EQ(fs::exists(file), c.sent);
        if (!c.sent) {
            EXPECT_EQ(chat->messageFrameBuffer().size(), before);
            // Only the too-short case checks the hint. Advancing 2.5 s lets it hide before the
            // next case starts.
            if (c.seconds < 0.5) {
                EXPECT_TRUE(driver->findByText(ChatViewController::kRecordTooShortText));
                driver->advance(2.5);
                EXPECT_FALSE(chat->hud()->isShowing());
            }
            continue;
        }
        auto m = last(chat);
        ASSERT_EQ(chat->messageFrameBuffer().size(), before + 1);
        EXPECT_EQ(m->type(), 2);
        EXPECT_EQ(m->content(), file);
        EXPECT_EQ(le32(m->data()), c.ms);
        // A voice message's data is the 4-byte length followed by the whole file's bytes.
        EXPECT_EQ(m->data().size(), 4 + fs::file_size(file));
    }
    // Only the three kept cases reach the server.
    ASSERT_TRUE(until([&] { return chatServer().privateMessages(kParent, kTeacher).size() == 3; }));

    // After a failure the finished file is deleted, not sent.
    chat->recordingFailed("no microphone", chat::RecorderManager::sharedManager()->filename());
    EXPECT_TRUE(driver->findByText(ChatViewController::kRecordFailedText));
    EXPECT_TRUE(chat->hasRecordError());
    const std::string failed = voiceFile(0.6);
    chat->recordingFinishedWithFileName(failed, 3);
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_EQ(chat->messageFrameBuffer().size(), 3u);
    // A path that is no file of ours is never deleted.
    const std::string foreign = sandbox / "keep.spx";
    voicetest::writeBytes(foreign, {1, 2, 3});
    chat->recordingFinishedWithFileName(foreign, 0.1);
    EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(ChatMediaTest, RecordingStoppedByTheSixtySecondLimitIsSent) {
    // The WAV holds only 2 s, but the held finger and the advancing clock carry the recording past
    // its 60 s limit.
    voicetest::writeWav(sandbox / "voice.wav", voicetest::speechLikePcm(2.0));
    platform::settings::set("AudioCaptureSource", Value("wav:" + (sandbox / "voice.wav")));
    auto chat = joinedChat().chat();
    auto& o = chat->outlets();
    driver->tap(*o.btnVoice);
    driver->advance(0.5);
    auto finger = driver->touchDown(driver->frameInWindow(*o.btnTalk).center());
    driver->settle();
    ASSERT_TRUE(chat->isRecording());
    EXPECT_TRUE(driver->isVisible(*o.recordingView));
    EXPECT_EQ(o.btnTalk->currentTitle(), ChatViewController::kTalkHighlightedTitle);
    // The finger stays down past the recorder's limit.
    for (int i = 0; i < 62; ++i) {
        clock->advance(1);
        // A zero-work runUntil with a 0.01 s budget pumps the dispatch queue after each one-second
        // clock step, so the recorder can react to the new time.
        platform::dispatch::runUntil([] { return false; }, 0.01);
    }
    ASSERT_TRUE(until([&] {
        auto m = last(chat);
        return m && m->type() == 2;
    }));
    EXPECT_FALSE(chat->isRecording());
    EXPECT_FALSE(driver->isVisible(*o.recordingView));
    // The length is capped at 60000 ms even though 62 s passed on the clock.
    EXPECT_EQ(le32(last(chat)->data()), 60000);
    driver->touchUp(finger);
    driver->settle();
    // Lifting the finger after the recorder has stopped by itself must not add a second message.
    EXPECT_EQ(chat->messageFrameBuffer().size(), 1u);
    ASSERT_TRUE(until([&] {
        auto m = last(chat);
        return m && m->status() == Message::kSent;
    }));
}

// The writer reports the last recording's file, done or failed, while the next
// recording runs: that recording, its panel and its hold on playback stay; the
// earlier file is still sent, and so is the new one when the finger lets go.
TEST_F(ChatMediaTest, LateReportsOfTheLastRecordingLeaveTheNextOneRunning) {
    voicetest::writeWav(sandbox / "voice.wav", voicetest::speechLikePcm(5.0));
    platform::settings::set("AudioCaptureSource", Value("wav:" + (sandbox / "voice.wav")));
    auto chat = joinedChat().chat();
    auto& o = chat->outlets();
    driver->tap(*o.btnVoice);
    driver->advance(0.5);
    auto finger = driver->touchDown(driver->frameInWindow(*o.btnTalk).center());
    driver->settle();
    ASSERT_TRUE(chat->isRecording());

    // Reporting an unrelated finished file in the middle of a recording sends that file, but
    // leaves the live recording and its panel in place.
    const std::string earlier = voiceFile(1.0);
    chat->recordingFinishedWithFileName(earlier, 1.0);
    EXPECT_TRUE(chat->isRecording());
    EXPECT_TRUE(driver->isVisible(*o.recordingView));
    ASSERT_EQ(chat->messageFrameBuffer().size(), 1u);
    EXPECT_EQ(last(chat)->content(), earlier);
    // Playback is refused while recording is in progress, even for a file that was just sent.
    chat->playVoiceCallback(earlier);
    EXPECT_FALSE(chat->isPlaying());

    // An earlier file the writer could not finish: the user hears of it, and
    // the running recording is not marked failed.
    chat->recordingFailed(std::string(chat::kRecordingFailedText),
                          app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID() + ".spx"));
    EXPECT_TRUE(driver->findByText(ChatViewController::kRecordFailedText));
    EXPECT_TRUE(chat->isRecording());
    EXPECT_TRUE(driver->isVisible(*o.recordingView));
    EXPECT_FALSE(chat->hasRecordError());

    // Advancing 1.5 s gives the live recording enough length to pass the 0.5 s minimum when the
    // finger lifts.
    clock->advance(1.5);
    driver->touchUp(finger);
    driver->settle();
    EXPECT_FALSE(chat->isRecording());
    EXPECT_FALSE(driver->isVisible(*o.recordingView));
    ASSERT_TRUE(until([&] { return chat->messageFrameBuffer().size() == 2; }));
    EXPECT_NE(last(chat)->content(), earlier);
    EXPECT_EQ(last(chat)->type(), 2);
}

TEST_F(ChatMediaTest, OneVoicePlaysAtATimeAndAFileThatDoesNotDecodeEndsLikeAnyOther) {
    auto chat = joinedChat().chat();
    const std::string good = voiceFile(0.8);
    // A name in AppFiles is used so that the screen treats the file as its own and tries to play
    // it.
    const std::string bad = app::CommonHelper::getAppFilesPath("Chat-bad.spx");
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(bad, "OggS but not really a voice message"));

    // A file that does not decode: the player's end message comes, nothing plays.
    chat->playVoiceCallback(bad);
    // isPlaying turns true even for a file that cannot decode; the test then only needs playback
    // to end.
    EXPECT_TRUE(chat->isPlaying());
    ASSERT_TRUE(until([&] { return !chat->isPlaying(); }));
    // The next voice plays, to its end.
    chat->playVoiceCallback(good);
    EXPECT_TRUE(chat->isPlaying());
    // The 0.8 s file gets a 10 s budget, which leaves room for the player to start and finish.
    ASSERT_TRUE(until([&] { return !chat->isPlaying(); }, 10));

    // Pressing talk while a voice plays stops it; a voice tapped while recording plays nothing.
    chat->playVoiceCallback(good);
    ASSERT_TRUE(chat->isPlaying());
    // actionTalkBegin stops the playing voice before it starts recording.
    chat->actionTalkBegin();
    EXPECT_FALSE(chat->isPlaying());
    EXPECT_TRUE(chat->isRecording());
    chat->playVoiceCallback(good);
    EXPECT_FALSE(chat->isPlaying());
    // Ends the recording so that the later foreign-file check runs outside recording mode.
    chat->actionTalkEnd();

    // Only our own files are played.
    const std::string foreign = sandbox / "elsewhere.spx";
    // A byte-identical copy outside AppFiles is still refused, so the check is made on the path
    // and not on the content.
    fs::copy_file(good, foreign);
    chat->playVoiceCallback(foreign);
    EXPECT_FALSE(chat->isPlaying());
}

TEST_F(ChatMediaTest, PicturesAreScaledToSixHundredFortyAndSentInTheOrderChosen) {
    auto chat = joinedChat().chat();
    // Widths 1280 and 700 are scaled down to 640, while 400 stays as it is. 1280x960 becomes 640
    // wide, and the 400x300 image stays 400x300, which the server check below confirms.
    chat->didSelectedImagesCallback({Image::blank(1280, 960), Image::blank(400, 300), Image::blank(700, 100)});
    const auto& frames = chat->messageFrameBuffer();
    ASSERT_EQ(frames.size(), 3u);
    const double widths[] = {640, 400, 640};
    std::set<std::string> files;
    for (int i = 0; i < 3; ++i) {
        auto m = frames[std::size_t(i)]->message();
        EXPECT_EQ(m->type(), 1);
        EXPECT_EQ(fs::path(m->content()).filename().string().rfind("Chat-", 0), 0u);
        files.insert(m->content());
        auto stored = Image::fromFile(m->content());
        EXPECT_EQ(stored.size().width, widths[i]);
        EXPECT_EQ(Image::sniff(m->data()), platform::media::ImageFormat::JPEG);
    }
    // Each picture gets its own Chat- file, so three distinct paths are expected.
    EXPECT_EQ(files.size(), 3u);
    ASSERT_TRUE(until([&] { return chatServer().privateMessages(kParent, kTeacher).size() == 3; }));
    const auto stored = chatServer().privateMessages(kParent, kTeacher);
    // The second message the server stores is the 400x300 picture, which shows that the send order
    // matches the order chosen.
    EXPECT_EQ(Image::decode(stored[1].content).size(), platform::Size(400, 300));
}

TEST_F(ChatMediaTest, VideoGoesUpInChunksAndThenToTheChat) {
    videotest::TempDir dir;
    const std::string clip = dir.path() + "/clip.mp4";
    // The 2.5 s clip reports a duration of 2, so the seconds are truncated. The rotation of 90
    // flows through the info into the message's fields.
    ASSERT_TRUE(videotest::makeClip(clip, {.seconds = 2.5, .rotation = 90}));
    auto chat = joinedChat().chat();
    ::ui::ImageActionSheetVideoInfo info;
    ChatViewController::getInfoFromVideoFileWithUrl(::ui::fileUrlForPath(clip), info);
    EXPECT_EQ(info.videoPath, clip);
    EXPECT_EQ(info.rotationDegress, 90u);
    chat->didRecordVideoCallback(info);
    auto m = last(chat);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), 3);
    EXPECT_EQ(m->status(), Message::kSending);
    auto fields = ::ui::parseVideoInfo(m->content());
    ASSERT_TRUE(fields);
    // Before upload, the content holds an empty thumbnail URL and the local clip path.
    EXPECT_EQ(fields->thumbUrl, "");
    EXPECT_EQ(fields->videoUrl, clip);
    EXPECT_EQ(fields->videoDuration, 2);
    EXPECT_EQ(fields->videoRotation, 90);
    EXPECT_EQ(fields->videoSize, std::int64_t(fs::file_size(clip)));
    EXPECT_EQ(fields->height, info.thumbImage->size().height);

    // Once the message is sent, both URLs are replaced by server paths under /Upload/. The server
    // stores exactly the content that the client holds.
    ASSERT_TRUE(until([&] { return m->status() == Message::kSent; }, 20));
    fields = ::ui::parseVideoInfo(m->content());
    ASSERT_TRUE(fields);
    EXPECT_TRUE(fields->thumbUrl.starts_with("/Upload/"));
    EXPECT_TRUE(fields->videoUrl.starts_with("/Upload/Video/"));
    const auto stored = chatServer().privateMessages(kParent, kTeacher);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, m->content());
    // The user's own file is left where it was.
    EXPECT_TRUE(fs::exists(clip));
}

TEST_F(ChatMediaTest, AnAlbumVideosCopyGoesOnceItsMessageIsSent) {
    // In AppFiles, as the picture sheet makes it.
    const std::string clip =
        app::CommonHelper::getAppFilesPath("compression-video-" + app::CommonHelper::stringWithUUID() + ".mp4");
    ASSERT_TRUE(videotest::makeClip(clip, {.seconds = 1}));
    auto chat = joinedChat().chat();
    ::ui::ImageActionSheetVideoInfo info;
    ChatViewController::getInfoFromVideoFileWithUrl(::ui::fileUrlForPath(clip), info);
    // Marking the path as a copy makes the screen delete the file once its message is sent, unlike
    // the clip in the previous test.
    info.videoPathIsCopy = true;
    chat->didRecordVideoCallback(info);
    auto m = last(chat);
    ASSERT_TRUE(m);
    ASSERT_TRUE(until([&] { return m->status() == Message::kSent; }, 20));
    EXPECT_TRUE(until([&] { return !fs::exists(clip); }));
}

// The app goes to the background while a video uploads: the message shows its
// failure mark, but the upload goes on, and once the server holds the video the
// message is sent after all (the user's video is not thrown away).
TEST_F(ChatMediaTest, AVideoFailedByTheBackgroundIsSentOnceItsUploadCompletes) {
    videotest::TempDir dir;
    const std::string clip = dir.path() + "/clip.mp4";
    ASSERT_TRUE(videotest::makeClip(clip, {.seconds = 1}));
    Client& c = joinedChat();
    auto chat = c.chat();
    testbed::Script late;
    late.delaySeconds = 0.5;
    late.times = 0;
    // Delays each UploadChunk reply by 0.5 s, which keeps the upload in progress while the app
    // goes to the background.
    appServer().script("UploadChunk", late);
    ::ui::ImageActionSheetVideoInfo info;
    ChatViewController::getInfoFromVideoFileWithUrl(::ui::fileUrlForPath(clip), info);
    chat->didRecordVideoCallback(info);
    auto m = last(chat);
    ASSERT_TRUE(m);
    // Waits until the thumbnail URL has arrived, so backgrounding happens after the thumbnail
    // upload and during the video chunks.
    ASSERT_TRUE(until([&] { return ::ui::parseVideoInfo(m->content())->thumbUrl.starts_with("/Upload/"); }));

    platform::NotificationCenter::defaultCenter().post(pui::kApplicationDidEnterBackgroundNotification);
    // Entering the background ends the chat session and marks the pending message failed at once.
    EXPECT_FALSE(chat->isChatting());
    EXPECT_EQ(m->status(), Message::kFailed);
    platform::NotificationCenter::defaultCenter().post(pui::kApplicationDidBecomeActiveNotification);
    // Becoming active must rejoin the room before the finished upload can deliver the message.
    ASSERT_TRUE(joined(c));

    ASSERT_TRUE(until([&] { return m->status() == Message::kSent; }, 20));
    EXPECT_TRUE(::ui::parseVideoInfo(m->content())->videoUrl.starts_with("/Upload/Video/"));
    const auto stored = chatServer().privateMessages(kParent, kTeacher);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, m->content());
    // Clears the delay so that it does not affect the refused-upload case below.
    appServer().clearScripts();

    // A refused Init fails the message at once, for good.
    appServer().forceResultCode("Upload", 500, "busy");
    chat->didRecordVideoCallback(info);
    auto refused = last(chat);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(until([&] { return refused->status() == Message::kFailed; }));
    // Waits 0.3 s so that any late retry would have time to reach the chat server, which must
    // still hold only one message.
    until([] { return false; }, 0.3);
    EXPECT_EQ(chatServer().privateMessages(kParent, kTeacher).size(), 1u);
}

TEST_F(ChatMediaTest, HdButtonPresentsOneRecorderForThirtySeconds) {
    Client& c = joinedChat();
    auto chat = c.chat();
    // Turns CameraRealTime off for the recorder this test presents.
    platform::settings::set("CameraRealTime", false);
    driver->tap(*chat->outlets().btnAdd);
    driver->advance(0.5);
    driver->tap(*chat->outlets().aioHD);
    driver->advance(1);
    auto recorder = chat->recorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(c.container->presentedViewController(), recorder);
    // The recorder presented from the add panel has a 30 s maximum duration.
    EXPECT_EQ(recorder->videoMaximumDuration(), 30);
    driver->tap(*recorder->cancelButton());
    driver->advance(1);
    EXPECT_FALSE(c.container->presentedViewController());

    chat->actionHD();
    driver->advance(1);
    // A second actionHD presents the same recorder object instead of making a new one.
    EXPECT_EQ(chat->recorder(), recorder);
    // A 1 s limit ends the recording by itself and produces a video message.
    recorder->setVideoMaximumDuration(1);
    recorder->startRecording();
    driver->advance(1);
    ASSERT_TRUE(until(
        [&] {
            auto m = last(chat);
            return m && m->type() == 3;
        },
        30));
    driver->advance(1);
    // Once the clip is handed over, the recorder is dismissed.
    EXPECT_FALSE(c.container->presentedViewController());
}

// Each HD clip is handed over as a copy in tmp; the copy goes once its message
// is sent or has failed for good, and is never left behind.
TEST_F(ChatMediaTest, HdClipCopiesGoOnceTheirMessagesAreSentOrFailed) {
    Client& c = joinedChat();
    auto chat = c.chat();
    platform::settings::set("CameraRealTime", false);
    auto record = [&]() -> std::pair<std::shared_ptr<Message>, std::string> {
        const std::size_t before = chat->messageFrameBuffer().size();
        chat->actionHD();
        driver->advance(1);
        chat->recorder()->setVideoMaximumDuration(1);
        chat->recorder()->startRecording();
        driver->advance(1);
        // Returns an empty pair on timeout, so the caller's ASSERT_TRUE on the message fails
        // instead of dereferencing null.
        if (!until([&] { return chat->messageFrameBuffer().size() > before; }, 30)) return {};
        auto m = last(chat);
        return {m, ::ui::parseVideoInfo(m->content())->videoUrl};
    };
    auto [sent, sentClip] = record();
    ASSERT_TRUE(sent);
    // Each HD clip is handed over in the sandbox tmp directory with an "AVRecorder-" name.
    EXPECT_EQ(fs::path(sentClip).parent_path(), fs::path(platform::sandbox::tmp()));
    EXPECT_TRUE(fs::path(sentClip).filename().string().starts_with("AVRecorder-"));
    ASSERT_TRUE(until([&] { return sent->status() == Message::kSent; }, 20));
    EXPECT_TRUE(until([&] { return !fs::exists(sentClip); }));

    // Forcing the Upload step to 500 makes the next message fail for good, and its tmp copy must
    // be removed all the same.
    appServer().forceResultCode("Upload", 500, "busy");
    auto [failed, failedClip] = record();
    ASSERT_TRUE(failed);
    ASSERT_TRUE(until([&] { return failed->status() == Message::kFailed; }, 20));
    EXPECT_TRUE(until([&] { return !fs::exists(failedClip); }));
    appServer().clearScripts();
}

TEST_F(ChatMediaTest, SendersGetTheirNamesAndHeadsFromTheUserService) {
    // The message is put on the server before the client joins, so it arrives with the room's
    // history.
    chatServer().addPrivateMessage(kTeacher, kParent, 0, "早上好");
    // The log is created before joining so that it catches the user-info update notification when
    // it is posted.
    servertest::NotificationLog updates(ChatViewController::kUpdateUserInfoList);
    Client& c = joinedChat();
    auto chat = c.chat();
    ASSERT_TRUE(until([&] { return !chat->messageFrameBuffer().empty(); }));
    auto m = chat->messageFrameBuffer()[0]->message();
    // The name and head URL are filled in asynchronously after the message appears, so both are
    // polled.
    ASSERT_TRUE(until([&] { return m->name() == "王老师" && !m->headURL().empty(); }));
    EXPECT_TRUE(m->headURL().starts_with("/"));
    EXPECT_FALSE(updates.objects().empty());
    EXPECT_TRUE(driver->findByText("王老师"));
}

TEST_F(ChatMediaTest, ReceivedPictureThatDoesNotDecodeShowsThePlaceholder) {
    // The message is type 1, a picture, and its content does not decode as an image.
    chatServer().addPrivateMessage(kTeacher, kParent, 1, std::string(400, '\x7f'));
    Client& c = joinedChat();
    auto chat = c.chat();
    ASSERT_TRUE(until([&] { return chat->messageFrameBuffer().size() == 1; }));
    auto cell = std::dynamic_pointer_cast<chat::MessageCell>(
        chat->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    // The cell shows the picture-failed image in a visible image view instead of leaving it empty.
    EXPECT_EQ(cell->contentImageView()->image(), Image::named(chat::MessageCell::kPictureFailedImage));
    EXPECT_TRUE(driver->isVisible(*cell->contentImageView()));
}

// ---- Private chat creation ----------------------------------------------------------------

TEST_F(ChatMediaTest, PrivateChatCreationAsksTheServerAndShowsItsAnswer) {
    Client& c = joinedChat();
    auto chat = c.chat();
    // The password travels escaped and is never written to the log.
    const std::string password = "p&w=1 +%";
    c.sm->values().set("AccountPassword", Value(password));
    auto member = std::make_shared<chat::UserInChattingRoom>();
    member->setUserID(kParent2);

    // Debug level makes sure that any log line carrying the password would be captured from
    // stderr.
    platform::log::setLevel(platform::log::Level::Debug);
    testing::internal::CaptureStderr();
    chat->userSelectedCallback(member);
    ASSERT_TRUE(until([&] { return appServer().requests("CreateChattingRoom/PrivateChat").size() == 1; }));
    const auto r = appServer().requests("CreateChattingRoom/PrivateChat")[0];
    EXPECT_EQ(r.field("UserID"), std::to_string(kParent));
    EXPECT_EQ(r.field("AccountPassword"), password);
    EXPECT_EQ(r.field("PartenerUserID"), std::to_string(kParent2));
    // The request carries exactly three query fields.
    EXPECT_EQ(r.queryFields.size(), 3u);
    // The account's own password is not this one: the server says the sign-in is gone.
    servertest::NotificationLog logouts(app::LoginViewControllerLogoutNotification);
    ASSERT_TRUE(until([&] { return logouts.objects().size() == 1; }));
    EXPECT_TRUE(logouts.objects()[0].isAbsent());  // no object, unlike the other sign-outs
    const std::string logged = testing::internal::GetCapturedStderr();
    // Restores Warning level once stderr has been read, so later tests do not log at Debug.
    platform::log::setLevel(platform::log::Level::Warning);
    EXPECT_EQ(logged.find("p&w"), std::string::npos);
    EXPECT_EQ(logged.find("p%26w"), std::string::npos);

    // 201: the room is joined and the spinner goes.
    c.sm->values().set("AccountPassword", Value("123456"));
    chat->userSelectedCallback(member);
    ASSERT_TRUE(until([&] { return appServer().requests("CreateChattingRoom/PrivateChat").size() == 2; }));
    ASSERT_TRUE(until([&] { return !chat->hud()->isShowing(); }));

    // Another code shows the server's text; 200 keeps the spinner.
    appServer().forceResultCode("CreateChattingRoom/PrivateChat", 300, "对方不在线");
    chat->userSelectedCallback(member);
    ASSERT_TRUE(until([&] { return driver->findByText("对方不在线") != nullptr; }));
    // Advancing 1.5 s lets the server's text hide before the next request.
    driver->advance(1.5);
    appServer().forceResultCode("CreateChattingRoom/PrivateChat", 200);
    chat->userSelectedCallback(member);
    ASSERT_TRUE(until([&] { return appServer().requests("CreateChattingRoom/PrivateChat").size() == 4; }));
    // Waits 0.3 s so that a late hide of the spinner would be caught by the check below.
    until([] { return false; }, 0.3);
    EXPECT_TRUE(chat->hud()->isShowing());

    // A failed request shows the code.
    appServer().forceDrop("CreateChattingRoom/PrivateChat");
    chat->userSelectedCallback(member);
    ASSERT_TRUE(until([&] { return driver->findByTextContaining("连接服务器失败，请重试。") != nullptr; }));

    // Not connected: no request.
    driver->advance(1.5);
    // Once the chat is stopped, the callback shows the not-connected text and sends nothing, so
    // the count stays at the five requests made before.
    chat->stopChat();
    chat->userSelectedCallback(member);
    EXPECT_TRUE(driver->findByText(ChatViewController::kNotConnectedText));
    until([] { return false; }, 0.2);
    EXPECT_EQ(appServer().requests("CreateChattingRoom/PrivateChat").size(), 5u);
}

TEST_F(ChatMediaTest, NobodySignedInSendsNoPictureVoiceOrVideo) {
    // The screen is built straight from a session and not through open(), so nobody is signed in.
    auto chat = ChatViewController::create(session(kParent, 1, kTeacher, chatServer().port()));
    window->setRootViewController(chat);
    driver->settle();
    const std::string voice = voiceFile(0.6);
    chat->sendTalk(voice, 1.0);
    chat->didSelectedImagesCallback({Image::blank(10, 10)});
    ::ui::ImageActionSheetVideoInfo info;
    // The video info points at the voice file because only a path is needed.
    info.videoPath = voice;
    chat->didRecordVideoCallback(info);
    EXPECT_TRUE(chat->messageFrameBuffer().empty());
    EXPECT_TRUE(driver->findByText(ChatViewController::kNotSignedInText));
    // Unlike dropped recordings, the voice file in AppFiles is kept when nobody is signed in.
    EXPECT_TRUE(fs::exists(voice));
}

}  // namespace
