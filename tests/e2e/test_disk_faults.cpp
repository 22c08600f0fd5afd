// A full or failing disk where the app keeps its files: the session cache, the
// keychain file, UpdateData.dat, the chat's tables in CoreDatabase.db and voice
// files. Each write that meets the fault (from its first byte, part way, at the
// sync, at the rename into place) is reported where the writer reports at all,
// and the file written before stays whole, judged by plistutil and sqlite3; once
// the disk has room again the next write goes through.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chat/ChatTables.h"
#include "chat/ChattingRoom.h"
#include "chat/VoiceFileWriter.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/KeychainFileStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/support/DiskFaults.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    const std::string before = readBytes(path);
    const auto present = strays(folder, {});
    for (const auto& c : fileFaults(fs::path(path).filename().string())) {
        session("second");
        {
            diskfaults::Scoped fault(c.fault);
            EXPECT_FALSE(sm->writeSessionCache()) << c.name << ": a failed write reported as written";
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        EXPECT_EQ(readBytes(path), before) << c.name;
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
    const std::string before = readBytes(path);
    ASSERT_FALSE(before.empty());
    for (const auto& c : fileFaults("keychain.plist")) {
        {
            diskfaults::Scoped fault(c.fault);
            platform::Error error;
            EXPECT_FALSE(platform::keychain::setSecret("LoginCache", "teacher", "two", &error)) << c.name;
            EXPECT_NE(error.code, 0) << c.name << ": no error given";
            EXPECT_GT(diskfaults::refusals(), 0) << c.name;
        }
        EXPECT_EQ(readBytes(path), before) << c.name;
        EXPECT_TRUE(plistReads(path)) << c.name;
        EXPECT_EQ(strays(folder, {"keychain.plist"}), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(platform::keychain::secret("LoginCache", "teacher").value_or("(none)"), "one") << c.name;
    }
    ASSERT_TRUE(platform::keychain::setSecret("LoginCache", "teacher", "three"));
    EXPECT_EQ(platform::keychain::secret("LoginCache", "teacher").value_or("(none)"), "three");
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
    const std::string before = readBytes(path);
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
        EXPECT_EQ(readBytes(path), before) << c.name;
        EXPECT_TRUE(plistReads(path)) << c.name;
        EXPECT_EQ(strays(folder, present), std::vector<std::string>{}) << c.name;
    }
    CommonHelper::updateDataWithName(name, key, Value(11));
    CommonHelper::flushUpdateData(true);
    EXPECT_EQ(CommonHelper::updateDataWithName(name, key, Value()).int64Value(), 11);
    EXPECT_NE(readBytes(path), before);  // a write on a sound disk goes through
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

struct VoiceHeard : chat::EncapsulatingDelegate {
    std::atomic<int> over{0}, failed{0};
    void encapsulatingOver() override { ++over; }
    void encapsulatingFailed(const std::string&) override { ++failed; }
};

// A voice recording whose disk fills part way is reported as failed, never as
// a finished file, and the recording before it stays as it was.
TEST_F(DiskFaults, AVoiceFileThatCannotBeWrittenIsNoMessage) {
    const std::string first = app::CommonHelper::getAppFilesPath("Chat-first.spx");
    const std::string second = app::CommonHelper::getAppFilesPath("Chat-second.spx");
    int posted = 0;
    platform::ObserverSet observers;
    observers.observe(chat::kEncapsulatingOverNotification, [&](const platform::Notification&) { ++posted; });
    const auto pcm = voicetest::speechLikePcm(2);
    auto record = [&](const std::string& path, const std::shared_ptr<VoiceHeard>& heard) {
        auto e = chat::Encapsulator::initWithFileName(path);
        e->setDelegete(heard);
        e->prepareForEncapsulating();
        e->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
        e->stopEncapsulating(false);
        e->waitUntilIdle();
        platform::dispatch::runUntil([] { return false; }, 0.05);
    };
    auto heard = std::make_shared<VoiceHeard>();
    record(first, heard);
    ASSERT_EQ(heard->over, 1);
    const std::string before = readBytes(first);
    ASSERT_GT(before.size(), 1000u);
    const int postedBefore = posted;
    for (const long long allowed : {0LL, 100LL, 1000LL}) {
        auto h = std::make_shared<VoiceHeard>();
        {
            diskfaults::Scoped fault({.pathContains = "Chat-second.spx", .bytesAllowed = allowed});
            record(second, h);
            EXPECT_GT(diskfaults::refusals(), 0) << allowed;
        }
        EXPECT_EQ(h->over, 0) << "full after " << allowed << " bytes: announced as finished";
        EXPECT_EQ(h->failed, 1) << allowed;
        EXPECT_EQ(posted, postedBefore) << allowed;
        EXPECT_EQ(readBytes(first), before) << allowed;
    }
    // speexdec still plays the earlier one.
    EXPECT_EQ(run("speexdec '" + first + "' /dev/null").second, 0);
}

}  // namespace
