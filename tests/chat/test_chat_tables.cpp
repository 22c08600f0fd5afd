/*
 * Exercises the chat tables against a fresh database in a temporary sandbox. Each test opens the
 * shared database and creates the tables, then writes through ChatTables. It reads the results
 * back both through ChatTables and through the sqlite3 command-line tool, so what is stored in the
 * file is checked as well as what the API returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "chat/ChatTables.h"
#include "core/CommonHelper.h"
#include "platform/foundation/Database.h"
#include "tests/support/TempSandbox.h"

namespace {

using chat::ChatTables;

// sandbox_ is declared before db_, so db_ is destroyed first and the database handle goes away
// before the sandbox does.
class ChatTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = app::CommonHelper::database();
        // A fatal failure here stops gtest from running the test body, so no test runs without its
        // tables.
        ASSERT_TRUE(ChatTables::initDB(*db_));
    }

    // What the sqlite3 tool reads from the file.
    std::string sqlite(const std::string& sql) {
        // The SQL sits inside double quotes and the path inside single quotes, so neither may
        // contain its own quote character. stderr is merged in, so a tool error becomes the
        // returned text and fails the comparison instead of vanishing.
        const std::string cmd = "sqlite3 -separator '|' '" + db_->path() + "' \"" + sql + "\" 2>&1";
        std::string out;
        // If the tool cannot be started the result is empty, which matches no expected output.
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
            ::pclose(p);
        }
        // Each row keeps its trailing newline, which is why expected strings end in "\n".
        return out;
    }

    TempSandbox sandbox_;
    std::unique_ptr<platform::Database> db_;
};

TEST_F(ChatTablesTest, OpeningAChatResetsTheRoomButKeepsItsUserListVersion) {
    // A new room starts with user list version 0.
    ChatTables::updateDB(*db_, 42, "王老师", "", 0);
    auto room = ChatTables::getChattingRoom(*db_, 42);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->chattingRoomName(), "王老师");
    EXPECT_EQ(room->userListVersion(), 0u);

    ChatTables::setFirstAndLastMessageID(*db_, 42, 100, 120);
    ChatTables::setUserListVersion(*db_, 42, 7);
    ChatTables::setLastMessageID(*db_, 42, 130);
    room = ChatTables::getChattingRoom(*db_, 42);
    EXPECT_EQ(room->firstMessageID(), 100u);
    EXPECT_EQ(room->lastMessageID(), 130u);
    EXPECT_EQ(room->userListVersion(), 7u);

    // Reopened under a new name: ids back to 0, version kept.
    ChatTables::updateDB(*db_, 42, "王老师(2)", "10.0.0.9", 9000);
    // updateDB leaves the shared handle closed, yet the read on the next line still finds the
    // room.
    EXPECT_FALSE(db_->isOpen());
    room = ChatTables::getChattingRoom(*db_, 42);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->chattingRoomID(), 42u);
    EXPECT_EQ(room->chattingRoomName(), "王老师(2)");
    EXPECT_EQ(room->chattingServerIP(), "10.0.0.9");
    EXPECT_EQ(room->chattingServerPort(), 9000u);
    EXPECT_EQ(room->firstMessageID(), 0u);
    EXPECT_EQ(room->lastMessageID(), 0u);
    EXPECT_EQ(room->userListVersion(), 7u);
    // The raw row shows the reset ids and the kept version 7, with ChattingRoomType and IsDisabled
    // stored as 0.
    EXPECT_EQ(sqlite("SELECT ChattingRoomID,ChattingRoomName,ChattingRoomType,IsDisabled,FirstMessageID,"
                     "LastMessageID,UserListVersion FROM ChattingRoomList"),
              "42|王老师(2)|0|0|0|0|7\n");
    // An unknown room id gives an empty result rather than a room.
    EXPECT_FALSE(ChatTables::getChattingRoom(*db_, 43));
}

TEST_F(ChatTablesTest, MembersOfOneRoom) {
    ChatTables::updateDB(*db_, 1, "一班", "", 0);
    ChatTables::updateDB(*db_, 2, "二班", "", 0);
    // Names reach the table as bound values, never as SQL.
    const std::string sly = "x'); DROP TABLE UserList; --";
    // Arguments are room, user, user type, head, nick name and manager flag, as the checks below
    // read them back.
    ChatTables::addOrEditUser(*db_, 1, 7, 1, 3, "妈妈", true);
    // The name ends an SQL quote and appends a DROP; reading it back verbatim below, with UserList
    // still queryable, shows it was stored as data.
    ChatTables::addOrEditUser(*db_, 1, 8, 2, 4, sly, false);
    ChatTables::addOrEditUser(*db_, 2, 9, 2, 5, "爸爸", false);
    // A second join with the same member replaces its rows.
    ChatTables::addOrEditUser(*db_, 1, 7, 1, 6, "妈妈", true);

    auto members = ChatTables::getRoomMembers(*db_, 1);
    ASSERT_EQ(members.size(), 2u);
    // The query gives no order.
    std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a->userID() < b->userID(); });
    EXPECT_EQ(members[0]->userID(), 7u);
    // Head 6 comes from the second join, so the later call overwrote head 3.
    EXPECT_EQ(members[0]->headID(), 6u);
    EXPECT_EQ(members[0]->nickName(), "妈妈");
    EXPECT_TRUE(members[0]->isManager());
    EXPECT_EQ(members[1]->userID(), 8u);
    EXPECT_EQ(members[1]->nickName(), sly);
    EXPECT_FALSE(members[1]->isManager());
    EXPECT_EQ(ChatTables::getRoomMembers(*db_, 2).size(), 1u);
    EXPECT_TRUE(ChatTables::getRoomMembers(*db_, 3).empty());
    // User 7 has a single link row in room 1 despite joining twice, so a repeated join adds no
    // duplicate.
    EXPECT_EQ(sqlite("SELECT UserID,ChattingRoomID,IsManager FROM UserChattingRoom ORDER BY UserID"),
              "7|1|1\n8|1|0\n9|2|0\n");

    // Member events write the user row and the room row's version.
    ChatTables::editUserNickName(*db_, 1, 12, 7, "外婆");
    ChatTables::editUserHead(*db_, 1, 13, 8, 2);
    auto user = ChatTables::getUser(*db_, 7);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->nickName(), "外婆");
    // Changing the nick name left the user type from the join untouched.
    EXPECT_EQ(user->userType(), 1u);
    EXPECT_EQ(ChatTables::getUser(*db_, 8)->headID(), 2u);
    EXPECT_FALSE(ChatTables::getUser(*db_, 99));
    // The room keeps the version of the last event, 13, and room 2 is not touched.
    EXPECT_EQ(ChatTables::getChattingRoom(*db_, 1)->userListVersion(), 13u);
    EXPECT_EQ(ChatTables::getChattingRoom(*db_, 2)->userListVersion(), 0u);
}

TEST_F(ChatTablesTest, SchemaAsCreated) {
    // Ordering by rowid lists the tables in the order they were created.
    EXPECT_EQ(sqlite("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"),
              "ChattingRoomList\nUserList\nUserChattingRoom\nChannelAlarmCount\n");
    // Creating again leaves the rows.
    ChatTables::updateDB(*db_, 5, "r", "", 0);
    // Running initDB on existing tables succeeds, and room 5 written before it is still there.
    ASSERT_TRUE(ChatTables::initDB(*db_));
    EXPECT_TRUE(ChatTables::getChattingRoom(*db_, 5));
}

}  // namespace
