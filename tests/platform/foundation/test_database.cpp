/*
 * Checks the Database wrapper over an SQLite file. Each fixture test opens a fresh file in its own
 * temporary folder with two tables, runs statements with bound arguments, and compares what result
 * sets return with what the sqlite3 command-line tool reads from the same file. The cases cover
 * how each kind of value is stored, failures that return false with a code and message,
 * transactions and second handles, what a closed handle does, and kept statements that neither
 * hold the file nor go stale.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/foundation/Database.h"

using platform::Bytes;
using platform::Database;
using platform::Value;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; afterwards it
        // holds the folder's path.
        char tmpl[] = "/tmp/sf-db-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/CoreDatabase.db";
        db_ = std::make_unique<Database>(path_);
        ASSERT_TRUE(db_->open()) << db_->lastErrorMessage();
        // UserList declares "Nickname" while kInsertUser names "NickName"; SQLite matches column
        // names without regard to case, so the two agree.
        ASSERT_TRUE(db_->executeStatements(
            "CREATE TABLE IF NOT EXISTS UserList(UserID integer PRIMARY KEY ASC, Nickname varchar(100),"
            "UserType integer,HeadID integer);"
            "CREATE TABLE IF NOT EXISTS Notes(ID integer PRIMARY KEY, Body, Score real, Raw blob);"));
    }
    void TearDown() override {
        // The handle is closed before the folder is removed, so no open file is left under it.
        db_.reset();
        std::filesystem::remove_all(dir_);
    }

    // What the sqlite3 tool reads from the file.
    std::string sqliteTool(const std::string& sql) {
        // stderr is joined to stdout, so an error from the tool shows up in the returned text; an
        // empty result means the tool printed nothing.
        const std::string cmd = "sqlite3 '" + path_ + "' \"" + sql + "\" 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

    std::string dir_, path_;
    std::unique_ptr<Database> db_;
};

// INSERT OR REPLACE lets a test write the same UserID twice without a key error.
constexpr const char* kInsertUser =
    "INSERT OR REPLACE INTO [UserList](UserID, NickName,UserType,HeadID) VALUES (?,?,?,?)";

}  // namespace

TEST_F(DatabaseTest, BoundTextIsStoredVerbatimAndReadBackByName) {
    const std::string hostile = "x'); DROP TABLE UserList;--";
    // The text goes in as a bound value, so its quote and semicolon are stored as characters and
    // never run as SQL.
    ASSERT_TRUE(db_->executeUpdate(kInsertUser, {7, hostile, 2, Value::null()})) << db_->lastErrorMessage();
    ASSERT_TRUE(db_->executeUpdate(kInsertUser, {8, "张三", 1, 12}));
    // changes and lastInsertRowId report only the most recent statement, the insert of row 8.
    EXPECT_EQ(db_->changes(), 1);
    EXPECT_EQ(db_->lastInsertRowId(), 8);
    EXPECT_TRUE(db_->tableExists("userlist"));

    auto rs = db_->executeQuery("SELECT * FROM [UserList] WHERE UserID = ?", {7});
    ASSERT_TRUE(rs.next());
    // Declared "Nickname", read as "NickName": names match without regard to case.
    EXPECT_EQ(rs.stringForColumn("NickName"), hostile);
    EXPECT_EQ(rs.intForColumn("usertype"), 2);
    EXPECT_TRUE(rs.value("HeadID").isNull());
    // A NULL column reads as an empty string and as 0 through the typed getters, while value still
    // tells it apart.
    EXPECT_EQ(rs.stringForColumn("HeadID"), "");
    EXPECT_EQ(rs.intForColumn("HeadID"), 0);
    EXPECT_TRUE(rs.value("NoSuchColumn").isAbsent());
    EXPECT_EQ(rs.columnCount(), 4);
    EXPECT_EQ(rs.columnName(1), "Nickname");
    EXPECT_EQ(rs.row().get("UserID").int64Value(), 7);
    EXPECT_FALSE(rs.next());
    rs.close();

    EXPECT_EQ(sqliteTool("SELECT UserID, Nickname, HeadID IS NULL FROM UserList ORDER BY UserID"),
              "7|" + hostile + "|1\n8|张三|0\n");
}

TEST_F(DatabaseTest, ValueKindsRoundTrip) {
    // 2^63 + 1 is beyond what a signed 64-bit integer holds.
    const std::uint64_t big = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 2;
    const Bytes blob{0, 1, 0xFF};
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO Notes VALUES (?,?,?,?)", {1, Value(big), 2.5, Value(blob)}));
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO Notes VALUES (?,?,?,?)",
                                   {2, Value(true), Value(platform::Date{1.5}), Value(Bytes{})}));
    ASSERT_TRUE(db_->executeUpdate("INSERT INTO Notes VALUES (?,?,?,?)", {3, Value(), Value(), Value()}));
    auto rs = db_->executeQuery("SELECT * FROM Notes ORDER BY ID");
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.stringForColumn("Body"), "9223372036854775809");  // beyond int64: kept as its digits
    EXPECT_EQ(rs.doubleForColumn("Score"), 2.5);
    EXPECT_EQ(rs.value("Raw").data(), blob);
    ASSERT_TRUE(rs.next());
    // true is stored as the integer 1.
    EXPECT_EQ(rs.value("Body").type(), Value::Type::Int);
    EXPECT_EQ(rs.intForColumn("Body"), 1);
    // The Date is stored as its seconds, 1.5.
    EXPECT_EQ(rs.doubleForColumn("Score"), 1.5);
    EXPECT_EQ(rs.value("Raw").type(), Value::Type::Data);  // an empty blob is not NULL
    ASSERT_TRUE(rs.next());
    EXPECT_TRUE(rs.value("Body").isNull());
    EXPECT_TRUE(rs.value("Raw").isNull());
    EXPECT_FALSE(rs.next());
}

TEST_F(DatabaseTest, ErrorsAreReportedNotHidden) {
    struct Case {
        const char* sql;
        std::vector<Value> args;
    };
    const std::vector<Case> cases = {
        {kInsertUser, {1, "a", 2}},                                     // too few arguments
        {kInsertUser, {1, "a", 2, 3, 4}},                               // too many
        {"UPDATE UserList SET HeadID=1", {1}},                          // arguments for a statement without any
        {"INSERT INTO UserList(UserID) VALUES (?)", {Value::array()}},  // cannot be bound
        {"INSERT INTO UserList(UserID) VALUES (1); DROP TABLE UserList", {}},
        {"INSERT INTO Missing VALUES (1)", {}},
        {"NOT SQL", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Each case must fail and leave both a nonzero code and a message.
        EXPECT_FALSE(db_->executeUpdate(c.sql, c.args)) << c.sql;
        EXPECT_NE(db_->lastErrorCode(), 0) << c.sql;
        EXPECT_FALSE(db_->lastErrorMessage().empty()) << c.sql;
    }
    EXPECT_TRUE(db_->tableExists("UserList"));
    // None of the failed statements wrote a row, not even the INSERT placed before a second
    // statement in the same text.
    EXPECT_EQ(sqliteTool("SELECT count(*) FROM UserList"), "0\n");

    auto rs = db_->executeQuery("SELECT * FROM Missing WHERE ID = ?", {1});
    EXPECT_FALSE(rs.next());
    // A query that fails to prepare gives a result set with no rows, and the error names the
    // missing table.
    EXPECT_NE(db_->lastErrorMessage().find("Missing"), std::string::npos) << db_->lastErrorMessage();
    EXPECT_TRUE(db_->executeUpdate(kInsertUser, {1, "a", 2, 3}));
    // A later success clears the error code back to 0.
    EXPECT_EQ(db_->lastErrorCode(), 0);
}

TEST_F(DatabaseTest, TransactionsAndSecondHandles) {
    ASSERT_TRUE(db_->beginTransaction());
    ASSERT_TRUE(db_->executeUpdate(kInsertUser, {1, "a", 2, 3}));
    // The rollback discards row 1, so only row 2 should be visible through the second handle.
    ASSERT_TRUE(db_->rollback());
    ASSERT_TRUE(db_->beginTransaction());
    ASSERT_TRUE(db_->executeUpdate(kInsertUser, {2, "b", 2, 3}));
    ASSERT_TRUE(db_->commit());

    Database other(path_);  // as several screens hold their own handles on the file
    ASSERT_TRUE(other.open());
    auto rs = other.executeQuery("SELECT UserID FROM UserList");
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(rs.intForColumn("UserID"), 2);
    EXPECT_FALSE(rs.next());
}

TEST_F(DatabaseTest, ClosedHandleRefusesWorkAndItsResultSetsStop) {
    ASSERT_TRUE(db_->executeUpdate(kInsertUser, {1, "a", 2, 3}));
    ASSERT_TRUE(db_->executeUpdate(kInsertUser, {2, "b", 2, 3}));
    auto rs = db_->executeQuery("SELECT * FROM UserList");
    ASSERT_TRUE(rs.next());
    db_->close();
    EXPECT_FALSE(db_->isOpen());
    // Closing the handle also stops a result set that still had a row to give.
    EXPECT_FALSE(rs.next());
    EXPECT_FALSE(db_->executeUpdate(kInsertUser, {3, "c", 2, 3}));
    EXPECT_FALSE(db_->executeQuery("SELECT 1").next());
    // Reopening shows both rows written before the close.
    ASSERT_TRUE(db_->open());
    EXPECT_EQ(sqliteTool("SELECT count(*) FROM UserList"), "2\n");
}

// Updates run again from kept statements: each run has its own arguments, a
// failed one leaves nothing behind, none holds the file between runs, and a
// table made anew or a handle opened again is followed.
TEST_F(DatabaseTest, RepeatedUpdatesRebindAndLeaveTheFileFree) {
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(db_->executeUpdate(kInsertUser, {id, "n" + std::to_string(id), id * 10, Value::null()}));
    EXPECT_EQ(sqliteTool("SELECT UserID, Nickname, UserType, quote(HeadID) FROM UserList ORDER BY UserID"),
              "1|n1|10|NULL\n2|n2|20|NULL\n3|n3|30|NULL\n");

    constexpr const char* kInsertNote = "INSERT INTO Notes(ID, Body) VALUES (?, ?)";
    ASSERT_TRUE(db_->executeUpdate(kInsertNote, {1, "first"}));
    EXPECT_FALSE(db_->executeUpdate(kInsertNote, {1, "again"}));  // the key is taken
    EXPECT_NE(db_->lastErrorMessage().find("UNIQUE"), std::string::npos) << db_->lastErrorMessage();
    // The tool waits for no lock: a statement still holding the file fails it.
    EXPECT_EQ(sqliteTool("INSERT INTO Notes(ID, Body) VALUES (50, 'tool')"), "");
    ASSERT_TRUE(db_->executeUpdate(kInsertNote, {2, "second"}));
    EXPECT_EQ(sqliteTool("INSERT INTO Notes(ID, Body) VALUES (51, 'tool')"), "");
    ASSERT_TRUE(db_->beginTransaction());
    // A transaction with nothing in it still begins and commits.
    ASSERT_TRUE(db_->commit());
    EXPECT_EQ(sqliteTool("SELECT ID, Body FROM Notes ORDER BY ID"), "1|first\n2|second\n50|tool\n51|tool\n");

    // The same text against a table made again with its columns the other way round.
    ASSERT_TRUE(
        db_->executeStatements("DROP TABLE Notes; CREATE TABLE Notes(Body, Score, Raw, ID integer PRIMARY KEY)"));
    // Text run before the drop must still work on the new table, and the row gets ID 3 whatever
    // order the columns now have.
    ASSERT_TRUE(db_->executeUpdate(kInsertNote, {3, "third"})) << db_->lastErrorMessage();
    EXPECT_EQ(sqliteTool("SELECT ID, Body FROM Notes"), "3|third\n");

    db_->close();
    // After a close and reopen, the same text must run again on the new connection.
    ASSERT_TRUE(db_->open());
    ASSERT_TRUE(db_->executeUpdate(kInsertNote, {4, "fourth"})) << db_->lastErrorMessage();
    auto rs = db_->executeQuery("SELECT count(*) AS n FROM Notes");
    ASSERT_TRUE(rs.next());
    // The recreated table held row 3, and this adds row 4.
    EXPECT_EQ(rs.intForColumn("n"), 2);
}

TEST(Database, OpenFailsForAnUnreachablePath) {
    // Opening fails because the folder does not exist; open does not create it.
    Database db("/nonexistent-dir/x/CoreDatabase.db");
    EXPECT_FALSE(db.open());
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.lastErrorMessage().empty());
}
