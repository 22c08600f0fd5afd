/*
 * Stores the chat's rooms, users and room memberships in database tables, with each public
 * operation wrapping its statements in a Session guard. Session treats the shared sessions' handle
 * from sessionDatabase() apart from every other handle. The shared handle stays open, and while
 * any Batch is alive its first write begins a transaction; commitSessionWrites ends that
 * transaction when the last Batch ends. Any other handle first forces that commit, then is opened
 * for the one call and closed again if it was closed before. The shared state is one
 * function-local SessionHandle, touched only on the main thread.
 */
#include "chat/ChatTables.h"

#include "core/CommonHelper.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"

namespace chat {
namespace {

using platform::Database;
using platform::Value;

// IF NOT EXISTS makes initDB repeatable: a table that already exists is left exactly as it is,
// whatever its columns.
constexpr const char* kCreateChattingRoomList =
    "CREATE TABLE IF NOT EXISTS ChattingRoomList(ChattingRoomID integer PRIMARY KEY ASC, ChattingRoomName "
    "varchar(100),ChattingRoomType integer, ChattingServerIP varchar(20),ChattingServerPort integer,IsDisabled "
    "integer,FirstMessageID integer,LastMessageID integer,UserListVersion integer)";
constexpr const char* kCreateUserList =
    "CREATE TABLE IF NOT EXISTS UserList(UserID integer PRIMARY KEY ASC, Nickname varchar(100),UserType "
    "integer,HeadID integer)";
constexpr const char* kCreateUserChattingRoom =
    "CREATE TABLE IF NOT EXISTS UserChattingRoom(UserID integer,ChattingRoomID integer,IsManager integer,PRIMARY "
    "KEY (UserID ASC,ChattingRoomID ASC))";
constexpr const char* kCreateChannelAlarmCount =
    "CREATE TABLE IF NOT EXISTS ChannelAlarmCount(ChannelID integer PRIMARY KEY ASC, MaxAlarmID integer)";

// SELECT * is read back by column name in getChattingRoom, so the order of the columns does not
// matter.
constexpr const char* kSelectRoom = "SELECT * FROM [ChattingRoomList] WHERE ChattingRoomID = ?";
// UserListVersion is left out of this update, which is how a room row that already exists keeps
// its version when updateDB rewrites it.
constexpr const char* kUpdateRoomOnOpen =
    "UPDATE [ChattingRoomList] SET "
    "ChattingRoomName=?,ChattingRoomType=?,ChattingServerIP=?,ChattingServerPort=?,IsDisabled=?,FirstMessageID=?,"
    "LastMessageID=? WHERE ChattingRoomID=?";
// Nine placeholders, bound in the column order written here.
constexpr const char* kInsertRoom =
    "INSERT INTO "
    "[ChattingRoomList](ChattingRoomID,ChattingRoomName,ChattingRoomType,ChattingServerIP,ChattingServerPort,"
    "IsDisabled,FirstMessageID,LastMessageID,UserListVersion) VALUES (?,?,?,?,?,?,?,?,?)";
constexpr const char* kUpdateLast = "UPDATE [ChattingRoomList] SET LastMessageID=? WHERE ChattingRoomID=?";
constexpr const char* kUpdateFirst = "UPDATE [ChattingRoomList] SET FirstMessageID=? WHERE ChattingRoomID=?";
constexpr const char* kUpdateFirstAndLast =
    "UPDATE [ChattingRoomList] SET FirstMessageID=?,LastMessageID=? WHERE ChattingRoomID=?";
constexpr const char* kUpdateVersion = "UPDATE [ChattingRoomList] SET UserListVersion=? WHERE ChattingRoomID=?";
// INSERT OR REPLACE on the UserID key replaces the user's whole row, so all four columns must
// always be passed.
constexpr const char* kReplaceUser =
    "INSERT OR REPLACE INTO [UserList](UserID, NickName,UserType,HeadID) VALUES (?,?,?,?)";
// The key (UserID, ChattingRoomID) allows one row per user and room; replacing it only rewrites
// IsManager.
constexpr const char* kReplaceMembership =
    "INSERT OR REPLACE INTO [UserChattingRoom](UserID, ChattingRoomID,IsManager) VALUES (?,?,?)";
constexpr const char* kUpdateHead = "UPDATE [UserList] SET HeadID=? WHERE UserID=?";
constexpr const char* kUpdateNickName = "UPDATE [UserList] SET NickName=? WHERE UserID=?";
constexpr const char* kSelectUser = "SELECT * FROM [UserList] WHERE UserID = ?";
// An inner join, so a membership whose user has no UserList row yields nothing; IsManager comes
// after the user's own columns.
constexpr const char* kSelectMembers =
    "SELECT UserList.*,UserChattingRoom.IsManager FROM UserList JOIN UserChattingRoom ON "
    "UserList.UserID=UserChattingRoom.UserID WHERE UserChattingRoom.ChattingRoomID = ?";

// Builds the bound values: ids as unsigned long long, texts from a string_view.
Value number(std::uint64_t v) { return Value(static_cast<unsigned long long>(v)); }
Value text(std::string_view s) { return Value(s); }

// The sessions' handle and its open transaction (main thread only).
struct SessionHandle {
    std::unique_ptr<Database> db;
    std::string root;  // the sandbox it lies in
    // True only after beginTransaction succeeded; commitSessionWrites acts only on this flag.
    bool inTransaction = false;
    int batches = 0;  // Batch objects alive
};

// A function-local static: built on first use, one per process, and never destroyed before exit.
SessionHandle& sessionHandle() {
    static SessionHandle h;
    return h;
}

// Compares addresses, so another Database object on the same file does not count as the sessions'
// handle.
bool isSessionHandle(const Database& db) {
    const SessionHandle& h = sessionHandle();
    return h.db && h.db.get() == &db;
}

bool openSessionHandle(Database& db) {
    if (!db.open()) return false;
    // Kept in the file once set; a file system that cannot share memory stays
    // with the rollback journal, which still works, only slower.
    db.executeStatements("PRAGMA journal_mode=WAL");
    db.executeStatements("PRAGMA synchronous=NORMAL");
    return true;
}

// Begins at most one transaction, and only inside a batch: with batches at 1, the first write
// begins it and each later write finds inTransaction already set.
void beginSessionWrites(Database& db) {
    SessionHandle& h = sessionHandle();
    if (h.batches == 0 || h.inTransaction) return;
    // Failing that, each write commits alone.
    h.inTransaction = db.beginTransaction();
}

// Opens the handle for one operation and closes it when the operation ends
// (a handle the caller left open stays open). The sessions' handle stays open
// and, inside a batch, puts writes into its transaction; any other handle first
// has that transaction committed, so it neither waits for its lock nor reads
// behind it.
class Session {
public:
    // For the sessions' handle wasOpen_ is set to true, so the destructor never closes it.
    Session(Database& db, bool writes) : db_(db) {
        if (isSessionHandle(db)) {
            wasOpen_ = true;
            open_ = db.isOpen() || openSessionHandle(db);
            if (open_ && writes) beginSessionWrites(db);
            return;
        }
        // Runs before this handle opens, so a pending session transaction is committed before any
        // statement on another handle.
        ChatTables::commitSessionWrites();
        wasOpen_ = db.isOpen();
        open_ = wasOpen_ || db.open();
    }
    // Closes only a handle this Session opened itself.
    ~Session() {
        if (open_ && !wasOpen_) db_.close();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    explicit operator bool() const { return open_; }

private:
    Database& db_;
    bool wasOpen_ = false;
    bool open_ = false;
};

// A read on the sessions' handle never starts a transaction; only kWrites calls
// beginSessionWrites.
constexpr bool kReads = false;
constexpr bool kWrites = true;

// Shared by getUser and getRoomMembers, because kSelectMembers returns every UserList column under
// the same names.
void fillUser(const platform::ResultSet& rs, User& user) {
    user.setUserID(std::uint64_t(rs.intForColumn("UserID")));
    user.setHeadID(std::uint64_t(rs.intForColumn("HeadID")));
    user.setNickName(rs.stringForColumn("NickName"));
    user.setUserType(std::uint64_t(rs.intForColumn("UserType")));
}

}  // namespace

// On the first call, or when the sandbox root changes, any open transaction is committed and the
// old handle is replaced by a fresh one; the unique_ptr assignment releases the old handle.
Database& ChatTables::sessionDatabase() {
    SF_DCHECK_ON_MAIN_THREAD();
    SessionHandle& h = sessionHandle();
    // The file's path is worked out (and its folder made) only when the sandbox moves.
    const std::string& root = platform::sandbox::root();
    if (!h.db || h.root != root) {
        commitSessionWrites();
        h.db = app::CommonHelper::database();
        h.root = root;
    }
    return *h.db;
}

// Batches nest by counting; only the destructor that brings the count to zero commits.
ChatTables::Batch::Batch() {
    SF_DCHECK_ON_MAIN_THREAD();
    ++sessionHandle().batches;
}

ChatTables::Batch::~Batch() {
    if (--sessionHandle().batches == 0) commitSessionWrites();
}

void ChatTables::commitSessionWrites() {
    SF_DCHECK_ON_MAIN_THREAD();
    SessionHandle& h = sessionHandle();
    // Does nothing when no transaction is open. The flag is cleared before commit, so a failed
    // commit is rolled back once and is never retried.
    if (!h.inTransaction) return;
    h.inTransaction = false;
    // A commit that fails must not leave the file locked for the other handles.
    if (h.db && !h.db->commit()) h.db->rollback();
}

// Returns true whenever the handle opens; a failing CREATE is not reported.
bool ChatTables::initDB(Database& db) {
    Session s(db, kWrites);
    if (!s) return false;
    for (const char* create :
         {kCreateChattingRoomList, kCreateUserList, kCreateUserChattingRoom, kCreateChannelAlarmCount})
        db.executeUpdate(create);
    return true;
}

// A lookup followed by an update or an insert. Example: if room 7 already has a row, its name, IP
// and port are rewritten, type, disabled and both ids go to 0, and its version stays; if it has no
// row, a new one is inserted with version 0.
void ChatTables::updateDB(Database& db, std::uint64_t roomKey, std::string_view name, std::string_view ip,
                          std::int64_t port) {
    Session s(db, kWrites);
    if (!s) return;
    bool exists = false;
    {
        // The enclosing block ends the result set before the write below runs.
        platform::ResultSet rs = db.executeQuery(kSelectRoom, {number(roomKey)});
        exists = rs.next();
    }
    if (exists)
        db.executeUpdate(kUpdateRoomOnOpen,
                         {text(name), 0, text(ip), Value(static_cast<long long>(port)), 0, 0, 0, number(roomKey)});
    else
        db.executeUpdate(kInsertRoom,
                         {number(roomKey), text(name), 0, text(ip), Value(static_cast<long long>(port)), 0, 0, 0, 0});
}

// Returns null when the handle does not open or when no row matches; integer columns are cast to
// uint64_t.
std::shared_ptr<ChattingRoom> ChatTables::getChattingRoom(Database& db, std::uint64_t roomKey) {
    Session s(db, kReads);
    if (!s) return nullptr;
    platform::ResultSet rs = db.executeQuery(kSelectRoom, {number(roomKey)});
    if (!rs.next()) return nullptr;
    auto room = std::make_shared<ChattingRoom>();
    room->setChattingRoomID(std::uint64_t(rs.intForColumn("ChattingRoomID")));
    room->setChattingRoomName(rs.stringForColumn("ChattingRoomName"));
    room->setChattingRoomType(std::uint64_t(rs.intForColumn("ChattingRoomType")));
    room->setChattingServerIP(rs.stringForColumn("ChattingServerIP"));
    room->setChattingServerPort(std::uint64_t(rs.intForColumn("ChattingServerPort")));
    room->setIsDisabled(std::uint64_t(rs.intForColumn("IsDisabled")));
    room->setFirstMessageID(std::uint64_t(rs.intForColumn("FirstMessageID")));
    room->setLastMessageID(std::uint64_t(rs.intForColumn("LastMessageID")));
    room->setUserListVersion(std::uint64_t(rs.intForColumn("UserListVersion")));
    return room;
}

// When no row has this key the UPDATE changes nothing, and no error is reported.
void ChatTables::setLastMessageID(Database& db, std::uint64_t roomKey, std::uint64_t lastMessageID) {
    Session s(db, kWrites);
    if (s) db.executeUpdate(kUpdateLast, {number(lastMessageID), number(roomKey)});
}

void ChatTables::setFirstMessageID(Database& db, std::uint64_t roomKey, std::uint64_t firstMessageID) {
    Session s(db, kWrites);
    if (s) db.executeUpdate(kUpdateFirst, {number(firstMessageID), number(roomKey)});
}

void ChatTables::setFirstAndLastMessageID(Database& db, std::uint64_t roomKey, std::uint64_t firstMessageID,
                                          std::uint64_t lastMessageID) {
    Session s(db, kWrites);
    if (s) db.executeUpdate(kUpdateFirstAndLast, {number(firstMessageID), number(lastMessageID), number(roomKey)});
}

void ChatTables::setUserListVersion(Database& db, std::uint64_t roomKey, std::uint64_t userListVersion) {
    // No deletion first: the row is what the new version is written into.
    Session s(db, kWrites);
    if (s) db.executeUpdate(kUpdateVersion, {number(userListVersion), number(roomKey)});
}

// Writes two statements. On the sessions' handle inside a batch they share that batch's
// transaction.
void ChatTables::addOrEditUser(Database& db, std::uint64_t roomKey, std::uint64_t userID, std::uint64_t userType,
                               std::uint64_t headID, std::string_view nickName, bool isManager) {
    Session s(db, kWrites);
    if (!s) return;
    db.executeUpdate(kReplaceUser, {number(userID), text(nickName), number(userType), number(headID)});
    db.executeUpdate(kReplaceMembership, {number(userID), number(roomKey), Value(isManager ? 1 : 0)});
}

// Both updates run even when the user or the room has no row.
void ChatTables::editUserHead(Database& db, std::uint64_t roomKey, std::uint64_t userListVersion, std::uint64_t userID,
                              std::uint64_t headID) {
    Session s(db, kWrites);
    if (!s) return;
    db.executeUpdate(kUpdateHead, {number(headID), number(userID)});
    db.executeUpdate(kUpdateVersion, {number(userListVersion), number(roomKey)});
}

void ChatTables::editUserNickName(Database& db, std::uint64_t roomKey, std::uint64_t userListVersion,
                                  std::uint64_t userID, std::string_view nickName) {
    Session s(db, kWrites);
    if (!s) return;
    db.executeUpdate(kUpdateNickName, {text(nickName), number(userID)});
    db.executeUpdate(kUpdateVersion, {number(userListVersion), number(roomKey)});
}

std::shared_ptr<User> ChatTables::getUser(Database& db, std::uint64_t userID) {
    Session s(db, kReads);
    if (!s) return nullptr;
    platform::ResultSet rs = db.executeQuery(kSelectUser, {number(userID)});
    if (!rs.next()) return nullptr;
    auto user = std::make_shared<User>();
    fillUser(rs, *user);
    return user;
}

// Returns an empty vector when the handle does not open or the room has no members.
std::vector<std::shared_ptr<UserInChattingRoom>> ChatTables::getRoomMembers(Database& db, std::uint64_t roomID) {
    std::vector<std::shared_ptr<UserInChattingRoom>> members;
    Session s(db, kReads);
    if (!s) return members;
    platform::ResultSet rs = db.executeQuery(kSelectMembers, {number(roomID)});
    while (rs.next()) {
        auto member = std::make_shared<UserInChattingRoom>();
        fillUser(rs, *member);
        // Any non-zero IsManager counts as a manager.
        member->setIsManager(rs.intForColumn("IsManager") != 0);
        members.push_back(std::move(member));
    }
    return members;
}

}  // namespace chat
