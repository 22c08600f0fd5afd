// Videos of own messages through the session: the chunked upload to a testbed
// application server, what it does to the message (status, cover and video
// addresses), the send to a testbed chat server once it is done, and the album
// copy made for the message, which goes once the message is sent, fails or is
// abandoned. Also the files and addresses a message may make the client open.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chat/ChatFiles.h"
#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "chat/ChunkedVideoUpload.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/ChatServer.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using chat::ChatFiles;
using chat::ChatSession;
using chat::Message;
using platform::Value;

// Two user ids; the token map in SetUp resolves "tok-a" to kAlice and "tok-b" to kBob, so each
// session is logged in as the user its token names.
constexpr std::int64_t kAlice = 1001, kBob = 1002;

// Splits a video message's content on ';' and keeps empty fields. Because the result starts with
// one empty string, an empty input gives one field and "a;;b" gives "a", "", "b". The content
// built in sendVideo therefore always has eight fields, so index 3 (cover) and index 7 (video) can
// be read even before the cover address arrives.
std::vector<std::string> fields(const std::string& videoInfo) {
    std::vector<std::string> out{""};
    for (char c : videoInfo) {
        if (c == ';')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// Builds a testbed reply script. A zero code leaves the script's own result code untouched, and
// the count and delay are passed through as given.
testbed::Script scripted(int code, int times, double delay = 0) {
    testbed::Script s;
    if (code) s.resultCode = code;
    s.times = times;
    s.delaySeconds = delay;
    return s;
}

// Adds a testbed chat server to the application server that AppServerTest provides as server_.
// Each test gets a fresh chat server on a port of its choosing, and the chat tables are created in
// the app database before any session uses them.
class ChatSessionVideoTest : public servertest::AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        testbed::ChatServer::Options o;
        // Unknown tokens resolve to no user, so only the two tokens named here can log in.
        o.tokenUser = [](std::string_view t) -> std::optional<std::int64_t> {
            if (t == "tok-a") return kAlice;
            if (t == "tok-b") return kBob;
            return std::nullopt;
        };
        chat_ = std::make_unique<testbed::ChatServer>(o);
        // start(0) asks for any free port; a zero result means the server did not start, and the
        // test stops here.
        ASSERT_GT(chat_->start(0), 0);
        ASSERT_TRUE(chat::ChatTables::initDB(*app::CommonHelper::database()));
    }
    void TearDown() override {
        // The fixture's session references are dropped first, so the sessions go away while the
        // servers they talk to are still up.
        sessions_.clear();
        chat_->stop();
        AppServerTest::TearDown();
    }

    // Builds and starts a chat session for user me with partner as CRID, connected to the testbed
    // chat server with the given token. It returns only once the session has timers, and keeps a
    // reference in sessions_ so the session lives until TearDown unless a test clears it.
    std::shared_ptr<ChatSession> session(std::int64_t me, const char* token, std::int64_t partner) {
        auto sm = app::SharedManager::create();
        Value v = Value::dictionary();
        v.set(
            "ChatServer",
            Value::dictionary({{"Host", Value("127.0.0.1")}, {"Port", Value(chat_->port())}, {"Token", Value(token)}}));
        v.set("UserID", Value(me));
        v.set("CRType", Value(1));
        v.set("CRID", Value(partner));
        v.set("ValidationUsername", Value("teacher"));
        v.set("ValidationPassword", Value("123456"));
        sm->setValues(v);
        // The partner's chat row is written before the session is created.
        chat::ChatTables::updateDB(*app::CommonHelper::database(), std::uint64_t(partner), "chat", "", 0);
        auto s = ChatSession::create(sm);
        s->setUserService(nullptr);
        s->startChat(true);
        EXPECT_TRUE(servertest::waitFor([&] { return s->hasTimers(); }));
        sessions_.push_back(s);
        return s;
    }

    // An album copy in AppFiles, as the picture sheet makes it.
    std::string albumCopy(std::size_t size) {
        // The UUID makes every call produce a new file with the "compression-video-" prefix, so
        // cases never share a copy.
        const std::string path =
            app::CommonHelper::getAppFilesPath("compression-video-" + app::CommonHelper::stringWithUUID() + ".mp4");
        std::string bytes(size, '\0');
        // Fills the copy with a varied byte pattern rather than one repeated byte; for example,
        // index 2 holds 14.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 1000);
        EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, bytes));
        return path;
    }

    // The HD recorder's hand-over copy in tmp.
    std::string recorderCopy(std::size_t size) {
        // Unlike albumCopy, this file lives in the sandbox tmp directory, not in AppFiles, and
        // holds only 'v' bytes.
        const std::string path =
            platform::sandbox::tmp() + "/AVRecorder-" + app::CommonHelper::stringWithUUID() + ".mp4";
        EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, std::string(size, 'v')));
        return path;
    }

    // The own video message as the chat screen adds it, its upload started.
    std::shared_ptr<Message> sendVideo(const std::shared_ptr<ChatSession>& s, const std::string& path) {
        // The file's size goes both into the content's size field and into initVideoUpload.
        const auto size = std::filesystem::file_size(path);
        auto m = std::make_shared<Message>();
        m->setType(3);
        m->setFrom(0);
        m->setUserID(kAlice);
        m->setSeq(s->nextSeq());
        // Eight ';' fields, with index 3 (the cover address) left empty for the upload to fill and
        // index 7 holding the local path. For a 2621440-byte copy this reads
        // "4;320.000000;240.000000;;2621440;7;90;<path>".
        m->setContent("4;320.000000;240.000000;;" + std::to_string(size) + ";7;90;" + path);
        m->setData({0xFF, 0xD8, 0xFF, 0xD9});
        m->setStatus(Message::kSending);
        // The copy is recorded as the message's temporary file; the tests later expect this to be
        // cleared once the message is sent.
        m->setTemporaryFile(path);
        s->addMessage(m);
        // The upload gets the path, the four data bytes, the message itself and the size, so it
        // can rewrite the message as it progresses.
        s->initVideoUpload(path, m->data(), m, size);
        return m;
    }

    // Only requests to the "Upload" endpoint whose Command field is "Upload" are counted; each
    // match adds 1 through the bool-to-size conversion, and other commands on that endpoint are
    // ignored.
    std::size_t chunkRequests() const {
        std::size_t n = 0;
        for (auto& r : server_->requests("Upload")) n += r.field("Command") == "Upload";
        return n;
    }

    std::unique_ptr<testbed::ChatServer> chat_;
    std::vector<std::shared_ptr<ChatSession>> sessions_;
};

TEST_F(ChatSessionVideoTest, UploadedVideoTakesItsAddressesAndIsSentThenItsCopyGoes) {
    auto alice = session(kAlice, "tok-a", kBob);
    auto bob = session(kBob, "tok-b", kAlice);
    // The 0.3 s delay keeps the upload running long enough to observe the state after Init.
    server_->script("UploadChunk", scripted(0, 0, 0.3));  // every chunk answers late
    // 2621440 bytes is 2.5 × 1048576; this test expects three chunk requests for it.
    const std::string path = albumCopy(2621440);
    auto m = sendVideo(alice, path);

    // After Init: the cover's address in field 4; still sending, the local file in field 8.
    ASSERT_TRUE(servertest::waitFor([&] { return !fields(m->content())[3].empty(); }));
    EXPECT_EQ(fields(m->content())[3].rfind("/Upload/Video/", 0), 0u);
    EXPECT_EQ(fields(m->content())[7], path);
    EXPECT_EQ(m->status(), Message::kSending);
    EXPECT_EQ(alice->uploadsInFlight(), 1u);

    ASSERT_TRUE(servertest::waitFor([&] { return m->status() == Message::kSent; }));
    const auto f = fields(m->content());
    // After the send the content still has eight fields; only the video field has changed, from
    // the local path to a server address.
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[7].rfind("/Upload/Video/", 0), 0u);
    EXPECT_EQ((std::vector<std::string>{f[0], f[1], f[2], f[4], f[5], f[6]}),
              (std::vector<std::string>{"4", "320.000000", "240.000000", "2621440", "7", "90"}));
    EXPECT_EQ(chunkRequests(), 3u);
    EXPECT_EQ(alice->uploadsInFlight(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));  // sent: the copy has done its work
    EXPECT_TRUE(m->temporaryFile().empty());

    // The partner gets the server's addresses, never a path of the sender's.
    ASSERT_TRUE(servertest::waitFor([&] { return bob->messages().size() == 1; }));
    // Bob's copy of the message matches the sender's final content exactly.
    EXPECT_EQ(bob->messages()[0]->content(), m->content());
    server_->clearScripts();
}

// Each case scripts one endpoint, then checks the message's final status, whether the album copy
// survives, and how many sign-out notifications were posted.
TEST_F(ChatSessionVideoTest, UploadsThatCannotSucceedFailTheMessage) {
    struct Case {
        const char* name;
        const char* endpoint;
        testbed::Script script;
        int status;
        bool copyKept;
        std::size_t signOuts;
    } cases[] = {
        {"Init refused", "Upload", scripted(300, 1), Message::kFailed, false, 0},
        {"Init not answered", "Upload",
         [] {
             // drop is set on the single scripted reply to Init.
             auto s = scripted(0, 1);
             s.drop = true;
             return s;
         }(),
         Message::kFailed, false, 0},
        {"a chunk given up", "UploadChunk", scripted(500, 3), Message::kFailed, false, 0},
        // The app signs out; the message is left as it is.
        {"signed out on Init", "Upload", scripted(10000, 1), Message::kSending, true, 1},
    };
    // One session serves all cases, so recorded requests and scripts are reset at the start and
    // end of each case.
    auto alice = session(kAlice, "tok-a", kBob);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearRequests();
        server_->script(c.endpoint, c.script);
        servertest::NotificationLog signOut(app::LoginViewControllerLogoutNotification);
        const std::string path = albumCopy(1000);
        auto m = sendVideo(alice, path);
        // Once no upload is in flight, draining the main queue lets any work the upload's end
        // posted there run before the checks.
        ASSERT_TRUE(servertest::waitFor([&] { return alice->uploadsInFlight() == 0; }));
        platform::dispatch::drainMain();
        EXPECT_EQ(m->status(), c.status);
        EXPECT_EQ(std::filesystem::exists(path), c.copyKept);
        EXPECT_EQ(signOut.objects().size(), c.signOuts);
        // No case may reach the chat server with a message.
        EXPECT_TRUE(chat_->privateMessages(kAlice, kBob).empty());
        server_->clearScripts();
    }
}

// A chat stop (the background, "StopChat") while the video uploads marks the
// message failed but leaves its upload and its file alone; the completed upload
// hands it to the send queue, which sends it once the chat runs again, whether
// the chat came back before the upload ended or after.
TEST_F(ChatSessionVideoTest, AChatStopMidUploadFailsTheMessageUntilItsUploadCompletesAndSendsIt) {
    struct Case {
        const char* name;
        bool restartBeforeTheUploadEnds;
    } cases[] = {{"back before the upload ends", true}, {"back after the upload ended", false}};
    auto alice = session(kAlice, "tok-a", kBob);
    // The chat server keeps messages from earlier cases, so the expected count carries over and
    // grows by one for each case.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearRequests();
        // The 0.4 s chunk delay keeps the upload running when stopChat is called.
        server_->script("UploadChunk", scripted(0, 0, 0.4));
        const std::string path = albumCopy(3 * 1048576);
        auto m = sendVideo(alice, path);
        ASSERT_TRUE(servertest::waitFor([&] { return !fields(m->content())[3].empty(); }));

        alice->stopChat();
        // The stop marks the message failed at once, before the upload has finished.
        EXPECT_EQ(m->status(), Message::kFailed);
        EXPECT_EQ(alice->uploadsInFlight(), 1u);
        EXPECT_TRUE(std::filesystem::exists(path));  // the upload still reads it
        if (c.restartBeforeTheUploadEnds) {
            alice->startChat(true);
            ASSERT_TRUE(servertest::waitFor([&] { return alice->hasTimers() && alice->isLoggedIn(); }));
            // The join keeps the message that is still on its way.
            ASSERT_FALSE(alice->messages().empty());
            EXPECT_EQ(alice->messages().back(), m);
        } else {
            // Without a running chat, the finished upload leaves the message waiting with its
            // server address in place; the second argument gives this wait a longer limit.
            ASSERT_TRUE(servertest::waitFor([&] { return m->status() == Message::kWaiting; }, 10));
            EXPECT_EQ(fields(m->content())[7].rfind("/Upload/Video/", 0), 0u);
            EXPECT_EQ(chat_->privateMessages(kAlice, kBob).size(), sent);  // no chat, no send
            alice->startChat(true);
        }
        ASSERT_TRUE(servertest::waitFor([&] { return m->status() == Message::kSent; }, 10));
        // Even after the stop, the upload sends the same three chunk requests as an undisturbed
        // one.
        EXPECT_EQ(chunkRequests(), 3u);
        EXPECT_EQ(alice->uploadsInFlight(), 0u);
        ASSERT_EQ(chat_->privateMessages(kAlice, kBob).size(), ++sent);
        EXPECT_EQ(chat_->privateMessages(kAlice, kBob).back().content, m->content());
        EXPECT_FALSE(std::filesystem::exists(path));  // sent: the copy has done its work
        server_->clearScripts();
    }
}

// A video whose upload cannot succeed after a stop is failed for good: it is
// never sent and its copy goes.
TEST_F(ChatSessionVideoTest, AVideoFailedByAStopAndByItsUploadStaysFailed) {
    auto alice = session(kAlice, "tok-a", kBob);
    // Every chunk fails with 500 after 0.2 s, so the upload fails only after the stop has already
    // happened.
    server_->script("UploadChunk", scripted(500, 0, 0.2));
    const std::string path = albumCopy(1000);
    auto m = sendVideo(alice, path);
    ASSERT_TRUE(servertest::waitFor([&] { return !fields(m->content())[3].empty(); }));
    alice->stopChat();
    ASSERT_TRUE(servertest::waitFor([&] { return alice->uploadsInFlight() == 0; }, 10));
    EXPECT_EQ(m->status(), Message::kFailed);
    EXPECT_FALSE(std::filesystem::exists(path));
    alice->startChat(true);
    ASSERT_TRUE(servertest::waitFor([&] { return alice->hasTimers(); }));
    // A condition that is never true turns this into a 0.3 s pause, giving a wrongly queued send
    // time to show up.
    servertest::waitFor([] { return false; }, 0.3);
    EXPECT_TRUE(chat_->privateMessages(kAlice, kBob).empty());
    server_->clearScripts();
}

// Runs each way of abandoning the message against each kind of copy, six runs in all, each with
// its own session.
TEST_F(ChatSessionVideoTest, AnAbandonedMessageTakesItsCopyAndUploadWithIt) {
    server_->script("UploadChunk", scripted(0, 0, 0.4));
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<ChatSession>&)> abandon;
    } cases[] = {
        {"the chat closes", [](std::shared_ptr<ChatSession>& s) { s.reset(); }},
        {"the buffer is emptied", [](std::shared_ptr<ChatSession>& s) { s->clearMessage(); }},
        {"it leaves a full buffer",
         [](std::shared_ptr<ChatSession>& s) {
             // Adding kMaxBufferedMessages new messages pushes the video message out of the
             // session's buffer.
             for (std::size_t i = 0; i < ChatSession::kMaxBufferedMessages; ++i)
                 s->addMessage(std::make_shared<Message>());
         }},
    };
    struct Copy {
        const char* name;
        std::function<std::string()> make;
    } copies[] = {
        {"album copy", [&] { return albumCopy(3 * 1048576); }},
        {"HD recorder copy", [&] { return recorderCopy(3 * 1048576); }},
    };
    for (const auto& copy : copies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(copy.name) + ", " + c.name);
            auto alice = session(kAlice, "tok-a", kBob);
            // Clearing the fixture's list leaves the local alice as the only owner, so s.reset()
            // in the first case destroys the session.
            sessions_.clear();
            const std::string path = copy.make();
            sendVideo(alice, path);
            // Three chunks travel at once; the other three would follow their replies.
            ASSERT_TRUE(servertest::waitFor([&] { return chunkRequests() == 3; }));
            c.abandon(alice);
            // The copy must be gone as soon as the abandon call returns, whether it lived in
            // AppFiles or in tmp.
            EXPECT_FALSE(std::filesystem::exists(path));
            // alice is null only after the "chat closes" case.
            if (alice) {
                EXPECT_EQ(alice->uploadsInFlight(), 0u);
            }
            // The 0.6 s pause outlasts the 0.4 s chunk delay, so any follow-up chunk would have
            // been recorded by now.
            servertest::waitFor([] { return false; }, 0.6);
            EXPECT_EQ(chunkRequests(), 3u);
            server_->clearRequests();
            // The session is stopped before the next run makes a new one.
            if (alice) alice->stopChat();
        }
    }
    server_->clearScripts();
}

// Messages pushed by the chat server from Bob keep their cover and video only if these are server
// paths or http/https addresses, with the scheme matched in any case. Any other value becomes
// empty, while the size field is left untouched.
TEST_F(ChatSessionVideoTest, ReceivedVideosKeepOnlyServerOrWebAddresses) {
    auto alice = session(kAlice, "tok-a", kBob);
    struct Case {
        const char* cover;
        const char* video;
        const char* coverKept;
        const char* videoKept;
    } cases[] = {
        {"/Upload/Video/a.jpg", "/Upload/Video/a.mp4", "/Upload/Video/a.jpg", "/Upload/Video/a.mp4"},
        {"http://cdn.example.cn/a.jpg", "HTTPS://cdn.example.cn/a.mp4", "http://cdn.example.cn/a.jpg",
         "HTTPS://cdn.example.cn/a.mp4"},
        {"file:///etc/passwd", "//evil.example/a.mp4", "", ""},
        {"Chat-1234", "ftp://files.example.cn/a.mp4", "", ""},
    };
    // n follows the messages in the order they arrive, one per case.
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cover);
        chat_->addPrivateMessage(kBob, kAlice, 3,
                                 std::string("4;320.000000;240.000000;") + c.cover + ";1000;7;0;" + c.video);
        ASSERT_TRUE(servertest::waitFor([&] { return alice->messages().size() == n + 1; }));
        const auto f = fields(alice->messages()[n++]->content());
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[3], c.coverKept);
        EXPECT_EQ(f[7], c.videoKept);
        EXPECT_EQ(f[4], "1000");
    }
}

// Checks the file and address rules on their own, without a session, inside a temporary sandbox.
TEST(ChatFilesTest, OnlyOwnFilesInAppFilesAndOnlyWebOrServerAddresses) {
    TempSandbox sandbox;
    const std::string own = app::CommonHelper::getAppFilesPath("Chat-ABC");
    const std::string copy = app::CommonHelper::getAppFilesPath("compression-video-1.mp4");
    const std::string outside = sandbox / "Chat-elsewhere";
    for (const auto& p : {own, copy, outside}) EXPECT_TRUE(platform::sandbox::writeFileAtomically(p, "x"));
    const std::string link = app::CommonHelper::getAppFilesPath("Chat-link");
    // A "Chat-" name inside AppFiles that points to a file outside it.
    std::filesystem::create_symlink(outside, link);
    std::filesystem::create_directory(app::CommonHelper::getAppFilesPath("Chat-folder"));
    // The AppFiles directory, taken from the parent of the own file.
    const std::string folder = std::filesystem::path(own).parent_path().string();

    const std::pair<std::string, bool> ownFiles[] = {
        {own, true},
        {copy, false},                           // not a message's file
        {outside, false},                        // not in AppFiles
        {link, false},                           // a link to elsewhere
        {folder + "/Chat-folder", false},        // a folder
        {folder + "/../Chat-elsewhere", false},  // climbs out
        {"Chat-ABC", false},                     // relative
        {"", false},
    };
    // Only a regular "Chat-" file directly in AppFiles, given by an absolute path, counts as an
    // own file.
    for (const auto& [path, ok] : ownFiles) EXPECT_EQ(ChatFiles::isOwnFile(path), ok) << path;

    // Removal is refused both for a file outside AppFiles and for the link pointing to it, and the
    // target survives both attempts.
    EXPECT_FALSE(ChatFiles::removeAppFile(outside));
    EXPECT_FALSE(ChatFiles::removeAppFile(link));
    EXPECT_TRUE(std::filesystem::exists(outside));
    // The album copy is not an own file, yet being in AppFiles it can still be removed.
    EXPECT_TRUE(ChatFiles::removeAppFile(copy));
    EXPECT_FALSE(std::filesystem::exists(copy));

    // Accepted are http or https with a host, in any case, and paths with a single leading '/'
    // followed by a name. Rejected are protocol-relative and bare '/' paths, other schemes, an
    // empty host, relative names, spaces, backslashes and the empty string.
    const std::pair<const char*, bool> addresses[] = {
        {"http://example.cn/a.jpg", true},
        {"HTTPS://example.cn/a.mp4", true},
        {"/Upload/Video/a.mp4", true},
        {"//example.cn/a.mp4", false},
        {"/", false},
        {"file:///etc/passwd", false},
        {"ftp://example.cn/a", false},
        {"http:///etc/passwd", false},
        {"Chat-ABC", false},
        {"/a b.jpg", false},
        {"/a\\b.jpg", false},
        {"", false},
        {"javascript:alert(1)", false},
        {"http://", false},
    };
    for (const auto& [address, ok] : addresses) EXPECT_EQ(ChatFiles::isPeerMediaAddress(address), ok) << address;
}

}  // namespace
