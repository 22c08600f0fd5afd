// The sessions' handle on the chat tables: its writes gather into a transaction
// that other handles never wait on, and what it has committed survives the app
// being killed. The crash is real: a child process (this test program, run for
// the child test below, which skips otherwise) joins a chat, receives messages,
// and is killed with SIGKILL; the file is then read by the sqlite3 tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "testbed/ChatServer.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"

extern char** environ;

namespace {

using chat::ChatSession;
using chat::ChatTables;
using platform::Value;

constexpr std::int64_t kMe = 2001, kPartner = 2002;
constexpr const char* kChildSandbox = "SF_CHAT_CRASH_SANDBOX";

// What the sqlite3 tool reads from the file.
std::string sqlite(const std::string& file, const std::string& sql) {
    const std::string cmd = "sqlite3 -separator '|' '" + file + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::shared_ptr<ChatSession> joinedSession(int port) {
    auto sm = app::SharedManager::create();
    Value values = Value::dictionary();
    values.set("ChatServer",
               Value::dictionary({{"Host", Value("127.0.0.1")}, {"Port", Value(port)}, {"Token", Value("tok")}}));
    values.set("UserID", Value(kMe));
    values.set("CRType", Value(1));
    values.set("CRID", Value(kPartner));
    sm->setValues(values);
    auto db = app::CommonHelper::database();
    ChatTables::initDB(*db);
    ChatTables::updateDB(*db, std::uint64_t(kPartner), "家长", "", 0);
    auto s = ChatSession::create(sm);
    s->setUserService(nullptr);
    s->startChat(true);
    return s;
}

testbed::ChatServer::Options serverOptions() {
    testbed::ChatServer::Options o;
    o.tokenUser = [](std::string_view t) -> std::optional<std::int64_t> {
        if (t == "tok") return kMe;
        return std::nullopt;
    };
    return o;
}

class ChatTablesDurabilityTest : public testing::Test {
protected:
    void SetUp() override { platform::settings::set("AppServer", Value("127.0.0.1:1")); }
    std::string file() const { return app::CommonHelper::database()->path(); }
    TempSandbox sandbox_;
};

TEST_F(ChatTablesDurabilityTest, ABatchIsOneTransactionThatOtherHandlesNeverWaitOn) {
    SF_REQUIRE_TOOL("sqlite3");
    testbed::ChatServer server(serverOptions());
    ASSERT_GT(server.start(0), 0);
    auto session = joinedSession(server.port());
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return session->getCurrentChatRoom() && session->hasTimers(); }, 5));
    platform::dispatch::drainMain();
    EXPECT_EQ(sqlite(file(), "PRAGMA journal_mode"), "wal");

    // While the session handles a reply: it writes, then the container opens
    // another chat with a handle of its own, then the member list reads.
    {
        ChatTables::Batch batch;
        session->setChattingRoomInfoForFirstMessageID(70, 77);
        auto other = app::CommonHelper::database();
        ChatTables::updateDB(*other, 3003, "另一位家长", "", 0);
        ChatTables::addOrEditUser(*other, 3003, 3003, 0, 1, "新成员", false);
        const auto members = ChatTables::getRoomMembers(*other, 3003);
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0]->nickName(), "新成员");
        // Everything so far landed, none of it waited for a lock.
        EXPECT_EQ(
            sqlite(file(), "SELECT FirstMessageID, LastMessageID FROM ChattingRoomList WHERE ChattingRoomID=2002"),
            "70|77");
        EXPECT_EQ(sqlite(file(), "SELECT ChattingRoomName FROM ChattingRoomList WHERE ChattingRoomID=3003"),
                  "另一位家长");

        // A later write of the batch waits for its end; the session reads it at once.
        session->setChattingRoomInfoForLastMessageID(78);
        EXPECT_EQ(ChatTables::getChattingRoom(ChatTables::sessionDatabase(), kPartner)->lastMessageID(), 78u);
        EXPECT_EQ(sqlite(file(), "SELECT LastMessageID FROM ChattingRoomList WHERE ChattingRoomID=2002"), "77");
    }
    EXPECT_EQ(sqlite(file(), "SELECT LastMessageID FROM ChattingRoomList WHERE ChattingRoomID=2002"), "78");
    // Outside a batch a write commits at once.
    session->setChattingRoomInfoForLastMessageID(79);
    EXPECT_EQ(sqlite(file(), "SELECT LastMessageID FROM ChattingRoomList WHERE ChattingRoomID=2002"), "79");
    session->stopChat();
    server.stop();
}

TEST_F(ChatTablesDurabilityTest, IdsWrittenByTheSessionSurviveTheAppBeingKilled) {
    SF_REQUIRE_TOOL("sqlite3");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string filter = "--gtest_filter=ChatTablesDurabilityChild.*";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    setenv(kChildSandbox, sandbox_.path().c_str(), 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, environ);
    unsetenv(kChildSandbox);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ASSERT_EQ(rc, 0);

    // The child prints "ids <first> <last>" once the messages are in its tables.
    std::string said;
    FILE* in = ::fdopen(out[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        said = line;
        if (said.rfind("ids ", 0) == 0) break;
    }
    ASSERT_EQ(said.rfind("ids ", 0), 0u) << "the child ended without its ids";
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(in);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    long long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "ids %lld %lld", &first, &last), 2);
    EXPECT_GT(last, first);
    EXPECT_EQ(sqlite(file(), "SELECT FirstMessageID, LastMessageID FROM ChattingRoomList WHERE ChattingRoomID=2002"),
              std::to_string(first) + "|" + std::to_string(last));
    EXPECT_EQ(sqlite(file(), "PRAGMA integrity_check"), "ok");
}

// The killed app: joins a chat holding two messages, is pushed two more, says
// what its tables hold and waits to be killed with the session and its handle
// still open.
TEST(ChatTablesDurabilityChild, ReceiveThenWaitToBeKilled) {
    const char* root = std::getenv(kChildSandbox);
    if (!root) GTEST_SKIP() << "runs as the crash test's child";
    platform::sandbox::setRoot(root);
    platform::settings::set("AppServer", Value("127.0.0.1:1"));
    testbed::ChatServer server(serverOptions());
    ASSERT_GT(server.start(0), 0);
    const std::int64_t first = server.addPrivateMessage(kPartner, kMe, 0, "第一条");
    server.addPrivateMessage(kPartner, kMe, 0, "第二条");
    auto session = joinedSession(server.port());
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return session->messages().size() == 2; }, 5));
    server.addPrivateMessage(kPartner, kMe, 0, "第三条");
    const std::int64_t last = server.addPrivateMessage(kPartner, kMe, 0, "第四条");
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return session->messages().size() == 4; }, 5));
    ASSERT_EQ(session->getCurrentChatRoom()->firstMessageID(), std::uint64_t(first));
    ASSERT_EQ(session->getCurrentChatRoom()->lastMessageID(), std::uint64_t(last));
    std::printf("ids %lld %lld\n", static_cast<long long>(first), static_cast<long long>(last));
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace
