// A full or failing disk where the app keeps its files: the session cache, the
// keychain file, the user defaults, UpdateData.dat, CoreDatabase.db (the chat's
// tables, and any handle whose sync fails), received chat pictures and voice,
// and voice recordings. Each write that meets the fault (from its first byte,
// part way, at the sync, at the rename into place) is reported where the
// writer reports at all, and the file written before stays whole, judged by
// plistutil, sqlite3 and speexdec; once the disk has room again the next write
// goes through.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "chat/ChattingRoom.h"
#include "chat/RecorderManager.h"
#include "chat/VoiceFileWriter.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/KeychainFileStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "testbed/ChatServer.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/support/DiskFaults.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// A tool's output and exit status.
std::pair<std::string, int> run(const std::string& command) {
    int status = 0;
    std::string out = testsupport::commandOutput(command + " 2>&1", &status);
    if (status == -1) return {"(cannot run)", -1};
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {out, status};
}

// plistutil reads the file back as a property list.
bool plistReads(const std::string& path) { return run("plistutil -i '" + path + "' -o /dev/null").second == 0; }

// Files of the folder other than the ones named: what a failed write left behind.
std::vector<std::string> strays(const std::string& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
}

struct FaultCase {
    const char* name;
    diskfaults::Fault fault;
};

// The ways a whole-file write meets a failing disk.
std::vector<FaultCase> fileFaults(const std::string& pattern) {
    return {
        {"full from the first byte", {.pathContains = pattern, .bytesAllowed = 0}},
        {"full after 100 bytes", {.pathContains = pattern, .bytesAllowed = 100}},
        {"an I/O error at the write", {.pathContains = pattern, .bytesAllowed = 0, .writeErrno = EIO}},
        {"the sync fails", {.pathContains = pattern, .syncErrno = EIO}},
        {"the rename into place fails", {.pathContains = pattern, .renameErrno = ENOSPC}},
    };
}

class DiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        platform::settings::set("KeychainBackend", Value("file"));
        platform::keychain::reset();
    }
    void TearDown() override {
        diskfaults::disarm();
        platform::keychain::reset();
    }
    TempSandbox sandbox_;
};

TEST_F(DiskFaults, TheSessionCacheKeepsTheEarlierFile) {
    auto sm = app::SharedManager::create();
    auto session = [&](const std::string& nick) {
        sm->setValues(Value::dictionary({{"ValidationUsername", Value("teacher")},
                                         {"ValidationPassword", Value("123456")},
                                         {"UserID", Value(1001)},
                                         {"NickName", Value(nick)}}));
    };
    session("first");
    ASSERT_TRUE(sm->writeSessionCache());
    const std::string path = app::SharedManager::sessionCachePath();
    const std::string folder = fs::path(path).parent_path().string();
    const std::string before = diskfaults::fileBytes(path);
    const auto present = strays(folder, {});
    for (const auto& c : fileFaults(fs::path(path).filename().string())) {
        session("second");
        {
            diskfaults::Scoped fault(c.fault);
            EXPECT_FALSE(sm->writeSessionCache()) << c.name << ": a failed write reported as written";
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        EXPECT_EQ(diskfaults::fileBytes(path), before) << c.name;
        EXPECT_TRUE(plistReads(path)) << c.name;
        EXPECT_EQ(strays(folder, present), std::vector<std::string>{}) << c.name << ": left behind";
        auto restored = app::SharedManager::create();
        ASSERT_TRUE(restored->restoreSessionCache()) << c.name;
        EXPECT_EQ(restored->values().get("NickName").string(), "first") << c.name;
    }
    // Room again: the next write goes through.
    session("third");
    ASSERT_TRUE(sm->writeSessionCache());
    auto restored = app::SharedManager::create();
    ASSERT_TRUE(restored->restoreSessionCache());
    EXPECT_EQ(restored->values().get("NickName").string(), "third");
}

TEST_F(DiskFaults, TheKeychainFileKeepsTheEarlierSecret) {
    ASSERT_TRUE(platform::keychain::setSecret("LoginCache", "teacher", "one"));
    const std::string path = platform::keychain::FileStore::path();
    const std::string folder = fs::path(path).parent_path().string();
    const std::string before = diskfaults::fileBytes(path);
    ASSERT_FALSE(before.empty());
    for (const auto& c : fileFaults("keychain.plist")) {
        {
            diskfaults::Scoped fault(c.fault);
            platform::Error error;
            EXPECT_FALSE(platform::keychain::setSecret("LoginCache", "teacher", "two", &error)) << c.name;
            EXPECT_NE(error.code, 0) << c.name << ": no error given";
            EXPECT_GT(diskfaults::refusals(), 0) << c.name;
        }
        EXPECT_EQ(diskfaults::fileBytes(path), before) << c.name;
        EXPECT_TRUE(plistReads(path)) << c.name;
        EXPECT_EQ(strays(folder, {"keychain.plist"}), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(platform::keychain::secret("LoginCache", "teacher").value_or("(none)"), "one") << c.name;
    }
    ASSERT_TRUE(platform::keychain::setSecret("LoginCache", "teacher", "three"));
    EXPECT_EQ(platform::keychain::secret("LoginCache", "teacher").value_or("(none)"), "three");
}

// The remembered accounts and a push's saved timestamps: a write that fails
// is reported by synchronize(), the file keeps the earlier values, and the
// values wait in memory until a write goes through.
TEST_F(DiskFaults, TheUserDefaultsKeepTheEarlierFile) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject("LoginUserList", Value::array({Value("teacher")}));
    ASSERT_TRUE(defaults.synchronize());
    const std::string path = defaults.path();
    const std::string folder = fs::path(path).parent_path().string();
    const std::string before = diskfaults::fileBytes(path);
    const auto present = strays(folder, {});
    const std::string key = "LastVideoPTS-0207";
    for (const auto& c : fileFaults(fs::path(path).filename().string())) {
        {
            diskfaults::Scoped fault(c.fault);
            defaults.setObject(key, Value(12.5));
            EXPECT_FALSE(defaults.synchronize()) << c.name << ": a failed write reported as written";
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        EXPECT_EQ(diskfaults::fileBytes(path), before) << c.name;
        EXPECT_TRUE(plistReads(path)) << c.name;
        EXPECT_EQ(strays(folder, present), std::vector<std::string>{}) << c.name << ": left behind";
        EXPECT_TRUE(platform::UserDefaults(path).objectForKey(key).isAbsent()) << c.name;
    }
    // Room again: the next write takes what waited.
    ASSERT_TRUE(defaults.synchronize());
    const platform::UserDefaults stored(path);
    EXPECT_EQ(stored.doubleForKey(key), 12.5);
    EXPECT_EQ(stored.objectForKey("LoginUserList").count(), 1u);
}

// UpdateData.dat has no failure to report: its writer hands back the value it
// replaced. What matters is the newest id the message tab keeps there.
TEST_F(DiskFaults, UpdateDataKeepsTheEarlierValues) {
    const Value name("1001");
    const std::string key = "MaxMsgID1_1003_0";
    using app::CommonHelper;
    CommonHelper::updateDataWithName(name, key, Value(5));
    const std::string path = CommonHelper::getAppFilesPath("UpdateData.dat");
    const std::string folder = fs::path(path).parent_path().string();
    const std::string before = diskfaults::fileBytes(path);
    ASSERT_FALSE(before.empty());
    const auto present = strays(folder, {});
    for (const auto& c : fileFaults("UpdateData.dat")) {
        {
            diskfaults::Scoped fault(c.fault);
            CommonHelper::updateDataWithName(name, key, Value(9));
            // Values are written in bursts: this one's write meets the fault now.
            CommonHelper::flushUpdateData(true);
            EXPECT_GT(diskfaults::refusals(), 0) << c.name;
        }
        EXPECT_EQ(diskfaults::fileBytes(path), before) << c.name;
        EXPECT_TRUE(plistReads(path)) << c.name;
        EXPECT_EQ(strays(folder, present), std::vector<std::string>{}) << c.name;
    }
    CommonHelper::updateDataWithName(name, key, Value(11));
    CommonHelper::flushUpdateData(true);
    EXPECT_EQ(CommonHelper::updateDataWithName(name, key, Value()).int64Value(), 11);
    EXPECT_NE(diskfaults::fileBytes(path), before);  // a write on a sound disk goes through
}

// The chat's tables report no statement failure; a write the disk refused
// leaves the database whole (sqlite3's integrity check), the app's handle and
// the file agree on what is stored, and the handle writes again once there is room.
TEST_F(DiskFaults, TheChatTablesStayWholeAndWriteAgain) {
    using chat::ChatTables;
    constexpr std::uint64_t kRoom = 1003;
    auto& db = ChatTables::sessionDatabase();
    ASSERT_TRUE(ChatTables::initDB(db));
    ChatTables::updateDB(db, kRoom, "chat", "", 0);
    ChatTables::setLastMessageID(db, kRoom, 5);
    ChatTables::commitSessionWrites();
    const std::string file = sandbox_ / "Documents/CoreDatabase.db";
    ASSERT_TRUE(fs::exists(file));
    auto stored = [&] {
        return run("sqlite3 '" + file + "' 'SELECT LastMessageID FROM ChattingRoomList WHERE ChattingRoomID=1003'")
            .first;
    };
    ASSERT_EQ(stored(), "5");
    const FaultCase cases[] = {
        {"full from the first byte", {.pathContains = "CoreDatabase.db", .bytesAllowed = 0}},
        {"full after 1000 bytes", {.pathContains = "CoreDatabase.db", .bytesAllowed = 1000}},
        {"an I/O error at the write", {.pathContains = "CoreDatabase.db", .bytesAllowed = 0, .writeErrno = EIO}},
    };
    std::uint64_t id = 5;
    for (const auto& c : cases) {
        {
            diskfaults::Scoped fault(c.fault);
            ChatTables::setLastMessageID(db, kRoom, id + 1);
            ChatTables::addOrEditUser(db, kRoom, 2000 + id, 0, 0, "某人", false);
            ChatTables::commitSessionWrites();
            EXPECT_GT(diskfaults::refusals(), 0) << c.name;
        }
        EXPECT_EQ(run("sqlite3 '" + file + "' 'PRAGMA integrity_check'").first, "ok") << c.name;
        const std::string onDisk = stored();
        const auto room = ChatTables::getChattingRoom(db, kRoom);
        ASSERT_TRUE(room) << c.name;
        EXPECT_EQ(std::to_string(room->lastMessageID()), onDisk) << c.name << ": the app and the file disagree";
        EXPECT_TRUE(onDisk == std::to_string(id) || onDisk == std::to_string(id + 1)) << c.name << ": " << onDisk;
        // Room again.
        id += 2;
        ChatTables::setLastMessageID(db, kRoom, id);
        ChatTables::commitSessionWrites();
        EXPECT_EQ(stored(), std::to_string(id)) << c.name << ": the handle does not write any more";
    }
}

// A commit whose sync fails is reported failed and leaves the rows as they
// were, whichever of its syncs fails, under both journals the app's database
// has: the rollback journal of a new file, and the write-ahead log the chat's
// handle switches it to, which the other handles (read flags, the screens')
// sync in full at each commit.
TEST_F(DiskFaults, ADatabaseWriteWhoseSyncFailsIsReportedAndChangesNothing) {
    for (const std::string journal : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journal);
        const std::string folder = sandbox_ / ("Documents/" + journal);
        fs::create_directories(folder);
        const std::string file = folder + "/CoreDatabase.db";
        platform::Database db(file);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=" + journal));
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE MessageReadFlag(TypeID integer, MessageID integer)"));
        ASSERT_TRUE(db.executeUpdate("INSERT INTO MessageReadFlag VALUES (1, 1)"));
        auto stored = [&] {
            return run("sqlite3 '" + file + "' 'SELECT group_concat(MessageID) FROM MessageReadFlag'").first;
        };
        std::int64_t next = 2;
        // The first sync of the commit fails, then the second, ... until one
        // commit needs no more syncs than were let through.
        for (int passed = 0;; ++passed) {
            ASSERT_LT(passed, 10) << "a commit that syncs without end";
            const std::string before = stored();
            bool written = false;
            int refused = 0;
            {
                diskfaults::Scoped fault({.pathContains = "CoreDatabase.db", .syncErrno = EIO, .syncsAllowed = passed});
                written = db.executeUpdate("INSERT INTO MessageReadFlag VALUES (1, ?)", {Value(next)});
                refused = diskfaults::refusals();
            }
            if (refused == 0) {
                EXPECT_TRUE(written) << db.lastErrorMessage();
                EXPECT_GT(passed, 0) << "a commit that never syncs";
                break;
            }
            EXPECT_FALSE(written) << "sync " << passed + 1 << " failed: the write was reported done";
            EXPECT_EQ(db.lastErrorMessage(), "disk I/O error") << "sync " << passed + 1;
            EXPECT_EQ(stored(), before) << "sync " << passed + 1;
            EXPECT_EQ(run("sqlite3 '" + file + "' 'PRAGMA integrity_check'").first, "ok") << "sync " << passed + 1;
            // The handle writes again.
            ASSERT_TRUE(db.executeUpdate("INSERT INTO MessageReadFlag VALUES (1, ?)", {Value(next)}))
                << "sync " << passed + 1 << ": " << db.lastErrorMessage();
            EXPECT_EQ(stored(), before + "," + std::to_string(next)) << "sync " << passed + 1;
            ++next;
        }
    }
}

// A speex file of `seconds` of speech, written as the app writes them.
std::string recordVoiceFile(const std::string& path, double seconds) {
    const auto pcm = voicetest::speechLikePcm(seconds);
    auto e = chat::Encapsulator::initWithFileName(path);
    e->prepareForEncapsulating();
    e->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
    e->stopEncapsulating(false);
    e->waitUntilIdle();
    return diskfaults::fileBytes(path);
}

// The join's reply ends the only wait that ends at once.
struct JoinHeard : chat::ChatSessionListener {
    bool joined = false;
    void chatSessionDidStopWaiting(chat::ChatSession&, bool animated) override { joined = joined || !animated; }
};

// Pictures and voice messages that reach a chat: each is written to a file of
// its own in AppFiles, which the message then names.
class ReceivedChatFileDiskFaults : public ::testing::Test {
protected:
    static constexpr std::int64_t kMe = 1001, kPeer = 1002;
    void SetUp() override {
        clock_ = platform::ManualClock::install(platform::Date{1.78e9});
        platform::settings::set("AppServer", Value("127.0.0.1:1"));
        testbed::ChatServer::Options o;
        o.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
            return token == "tok" ? std::optional<std::int64_t>(kMe) : std::nullopt;
        };
        server_ = std::make_unique<testbed::ChatServer>(o);
        ASSERT_GT(server_->start(0), 0);
        ASSERT_TRUE(chat::ChatTables::initDB(*app::CommonHelper::database()));
        auto sm = app::SharedManager::create();
        sm->setValues(Value::dictionary({{"ChatServer", Value::dictionary({{"Host", Value("127.0.0.1")},
                                                                           {"Port", Value(server_->port())},
                                                                           {"Token", Value("tok")}})},
                                         {"UserID", Value(kMe)},
                                         {"CRType", Value(1)},
                                         {"CRID", Value(kPeer)}}));
        chat::ChatTables::updateDB(*app::CommonHelper::database(), kPeer, "chat", "", 0);
        session_ = chat::ChatSession::create(sm);
        session_->setUserService(nullptr);
        session_->setListener(heard_);
        session_->startChat(true);
        ASSERT_TRUE(platform::dispatch::runUntil([&] { return heard_->joined; }, 5));
    }
    void TearDown() override {
        diskfaults::disarm();
        if (session_) session_->stopChat();
        if (server_) server_->stop();
        platform::ManualClock::uninstall();
    }

    // The peer's message, as this chat received it.
    std::shared_ptr<chat::Message> receive(int type, const std::string& content) {
        const std::size_t had = session_->messages().size();
        server_->addPrivateMessage(kPeer, kMe, std::uint8_t(type), content);
        if (!platform::dispatch::runUntil([&] { return session_->messages().size() > had; }, 5)) return nullptr;
        return session_->messages().back();
    }
    // The chat's files in AppFiles (their temporary files too), but not the
    // saved values written beside them in bursts of their own.
    static std::vector<std::string> appFiles() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(fs::path(app::CommonHelper::getAppFilesPath("x")).parent_path()))
            if (e.path().filename().string().find("Chat-") != std::string::npos)
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempSandbox sandbox_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<testbed::ChatServer> server_;
    std::shared_ptr<chat::ChatSession> session_;
    std::shared_ptr<JoinHeard> heard_ = std::make_shared<JoinHeard>();
};

// A message whose file cannot be written names no file (the chat shows the
// picture that did not arrive, a voice that does not play) and leaves none
// behind; the messages before keep theirs byte for byte, and the next one is
// written whole. The fault covers every chat file, the earlier ones too.
TEST_F(ReceivedChatFileDiskFaults, AMessageWhoseFileCannotBeWrittenNamesNoneAndTheEarlierStayWhole) {
    std::string picture(3000, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = char(i * 7 + 1);
    const std::string spx = recordVoiceFile(sandbox_ / "voice.spx", 2);
    ASSERT_GT(spx.size(), 1000u);
    const std::string voice = std::string("\xD0\x07\0\0", 4) + spx;  // 2000 ms, then the file
    struct Kind {
        int type;
        std::string content, file;
    };
    const Kind kinds[] = {{chat::kPictureMessage, picture, picture}, {chat::kVoiceMessage, voice, spx}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        const auto earlier = receive(k.type, k.content);
        ASSERT_TRUE(earlier);
        ASSERT_TRUE(diskfaults::holds(earlier->content(), k.file));
        for (const auto& c : fileFaults("Chat-")) {
            const auto files = appFiles();
            std::shared_ptr<chat::Message> m;
            {
                diskfaults::Scoped fault(c.fault);
                m = receive(k.type, k.content);
                EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
            }
            ASSERT_TRUE(m) << c.name;
            EXPECT_EQ(m->type(), k.type) << c.name;
            EXPECT_EQ(m->content(), "") << c.name << ": names a file that was not written";
            EXPECT_EQ(appFiles(), files) << c.name << ": left behind";
            EXPECT_TRUE(diskfaults::holds(earlier->content(), k.file)) << c.name;
        }
        // Room again.
        const auto next = receive(k.type, k.content);
        ASSERT_TRUE(next);
        EXPECT_TRUE(diskfaults::holds(next->content(), k.file));
        if (k.type == chat::kVoiceMessage) {
            EXPECT_EQ(run("speexdec '" + earlier->content() + "' /dev/null").second, 0);
        }
    }
}

// A picture the user sends is kept in a file for the chat to show it. A disk
// that cannot keep it does not lose the user's picture: the message is still
// made and sent with the picture's bytes, names no file (the chat shows the
// picture that did not arrive), and the earlier pictures keep their files.
TEST_F(ReceivedChatFileDiskFaults, AnOwnPictureTheDiskCannotKeepIsStillSent) {
    platform::Bytes jpeg(3000);
    for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = std::uint8_t(i * 11 + 3);
    const std::string bytes(jpeg.begin(), jpeg.end());
    auto sent = [&](const std::shared_ptr<chat::Message>& m) {
        clock_->advance(chat::ChatSession::kSendCheckInterval);
        return platform::dispatch::runUntil([&] { return m->status() == chat::Message::kSent; }, 5);
    };
    const auto earlier = session_->sendPicture(jpeg);
    ASSERT_TRUE(earlier && sent(earlier));
    ASSERT_TRUE(diskfaults::holds(earlier->content(), bytes));
    for (const auto& c : fileFaults("Chat-")) {
        const auto files = appFiles();
        std::shared_ptr<chat::Message> m;
        {
            diskfaults::Scoped fault(c.fault);
            m = session_->sendPicture(jpeg);
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        ASSERT_TRUE(m) << c.name << ": the user's picture is dropped";
        EXPECT_EQ(m->content(), "") << c.name << ": names a file that was not written";
        EXPECT_EQ(m->data(), jpeg) << c.name;
        ASSERT_TRUE(sent(m)) << c.name;
        const auto stored = server_->privateMessages(kMe, kPeer);
        ASSERT_FALSE(stored.empty()) << c.name;
        EXPECT_EQ(stored.back().type, chat::kPictureMessage) << c.name;
        EXPECT_TRUE(stored.back().content == bytes) << c.name << ": the peer gets another picture";
        EXPECT_EQ(appFiles(), files) << c.name << ": left behind";
        EXPECT_TRUE(diskfaults::holds(earlier->content(), bytes)) << c.name;
    }
    // Room again.
    const auto next = session_->sendPicture(jpeg);
    ASSERT_TRUE(next);
    EXPECT_TRUE(diskfaults::holds(next->content(), bytes));
}

struct RecorderHeard : chat::RecordingDelegate {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> finished, failed, failedFiles;
    void recordingFinishedWithFileName(const std::string& path, double) override { add(finished, path); }
    void recordingTimeout() override {}
    void recordingStopped() override {}
    void recordingFailed(const std::string& text, const std::string& path) override {
        std::lock_guard lock(m);
        failedFiles.push_back(path);
        failed.push_back(text);
        cv.notify_all();
    }
    void add(std::vector<std::string>& to, const std::string& s) {
        std::lock_guard lock(m);
        to.push_back(s);
        cv.notify_all();
    }
    // A recording has ended, one way or the other (reports come on the writer's thread).
    bool ended(std::size_t reports) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished.size() + failed.size() >= reports; });
    }
};

// Voice recordings as the chat makes them: the recorder names each file and
// writes it through one writer. A recording that meets a full disk is reported
// failed, never as a message, and its file goes; the fault covers the earlier
// recording too, so a recording that wrote or removed any file but its own
// would destroy it. The earlier one stays byte for byte and still plays, and
// the recorder records again once there is room.
class VoiceRecordingDiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = platform::ManualClock::install(platform::Date{1'700'000'000});
        platform::settings::set("AudioOutput", Value("silent"));
        platform::settings::set("AudioTimeScale", Value(5.0));
        voicetest::writeWav(sandbox_ / "voice.wav", voicetest::speechLikePcm(3.0));
        platform::settings::set("AudioCaptureSource", Value("wav:" + (sandbox_ / "voice.wav")));
        platform::media::AudioSession::sharedInstance().reset();
        recorder_->setDelegate(heard_);
    }
    void TearDown() override {
        diskfaults::disarm();
        if (recorder_->isRecording()) recorder_->cancelRecording();
        recorder_->audioQueueRecorder().waitUntilIdle();
        recorder_->setDelegate({});
        platform::ManualClock::uninstall();
        platform::dispatch::drainMain();
    }

    // Half a second of sound, stopped, and its report waited for.
    void record() {
        const std::size_t reports = heard_->finished.size() + heard_->failed.size();
        recorder_->startRecording();
        ASSERT_TRUE(recorder_->isRecording());
        const double start = recorder_->audioQueueRecorder().recordedSeconds();
        for (int i = 1; i <= 5; ++i) {
            while (recorder_->audioQueueRecorder().recordedSeconds() < start + i * 0.1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock_->advance(0.1);
        }
        recorder_->stopRecording();
        ASSERT_TRUE(heard_->ended(reports + 1));
    }

    TempSandbox sandbox_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::shared_ptr<chat::RecorderManager> recorder_ = chat::RecorderManager::sharedManager();
    std::shared_ptr<RecorderHeard> heard_ = std::make_shared<RecorderHeard>();
};

TEST_F(VoiceRecordingDiskFaults, AFailedRecordingIsNoMessageAndTheEarlierOneStaysWhole) {
    ASSERT_NO_FATAL_FAILURE(record());
    ASSERT_EQ(heard_->finished.size(), 1u);
    const std::string earlier = heard_->finished[0];
    const std::string before = diskfaults::fileBytes(earlier);
    ASSERT_GT(before.size(), 500u);
    std::atomic<int> posted{0};  // on the writer's thread
    platform::ObserverSet observers;
    observers.observe(chat::kEncapsulatingOverNotification, [&](const platform::Notification&) { ++posted; });
    // The two header pages take about 180 bytes; half a second of sound is
    // more than 500, however fast the machine records.
    const FaultCase cases[] = {
        {"full from the first byte", {.pathContains = "/Chat-", .bytesAllowed = 0}},
        {"full within the header pages", {.pathContains = "/Chat-", .bytesAllowed = 100}},
        {"full in the sound", {.pathContains = "/Chat-", .bytesAllowed = 300}},
        {"an I/O error in the sound", {.pathContains = "/Chat-", .bytesAllowed = 300, .writeErrno = EIO}},
    };
    for (const auto& c : cases) {
        {
            diskfaults::Scoped fault(c.fault);
            ASSERT_NO_FATAL_FAILURE(record()) << c.name;
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        std::lock_guard lock(heard_->m);
        EXPECT_EQ(heard_->finished.size(), 1u) << c.name << ": announced as a message";
        ASSERT_FALSE(heard_->failed.empty()) << c.name;
        EXPECT_EQ(heard_->failed.back(), chat::kRecordingFailedText) << c.name;
        EXPECT_EQ(heard_->failedFiles.back(), recorder_->filename()) << c.name << ": names another file";
        EXPECT_EQ(posted, 0) << c.name;
        EXPECT_FALSE(fs::exists(recorder_->filename())) << c.name << ": the failed file is left";
        EXPECT_TRUE(diskfaults::holds(earlier, before)) << c.name;
    }
    EXPECT_EQ(run("speexdec '" + earlier + "' /dev/null").second, 0);

    // Room again.
    ASSERT_NO_FATAL_FAILURE(record());
    std::lock_guard lock(heard_->m);
    ASSERT_EQ(heard_->finished.size(), 2u);
    EXPECT_EQ(run("speexdec '" + heard_->finished[1] + "' /dev/null").second, 0);
}

}  // namespace
