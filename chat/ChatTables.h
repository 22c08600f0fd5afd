#pragma once
// The chat's four tables in the app's local database (CoreDatabase.db): rooms
// with their message ids and member-list version, users, room membership, and
// the per-channel alarm counters of the camera devices.
//
// Each operation opens the handle, runs its statements with bound arguments
// and closes it again; a handle that does not open makes it do nothing.
// Statement failures are not reported. Main thread only.
//
// The chat sessions share one handle of their own (sessionDatabase()), kept
// open, because they update the room's row for nearly every message: the file
// keeps a write-ahead journal and the handle synchronises normally, so a crash
// of the app loses nothing committed (only a power cut may cost the newest
// commits of this cache). Its writes made inside a Batch (a session handling
// one reply or push, with all its records) share one transaction, committed
// when the batch ends; outside a batch each write commits at once. No
// transaction outlives the task that began it, and one still open is committed
// before any other handle runs a statement here, so no handle waits on it.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "chat/ChattingRoom.h"
#include "chat/User.h"

namespace platform {
class Database;
}

namespace chat {

class ChatTables {
public:
    ChatTables() = delete;

    // The sessions' handle on the app's database (re-made when the sandbox
    // moves). Not to be kept: ask for it for each operation.
    static platform::Database& sessionDatabase();
    // Commits what the sessions' handle has written so far.
    static void commitSessionWrites();
    // While one lives (on the stack of the main thread), the sessions' writes
    // gather into one transaction; the outermost one commits it as it ends.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    // Creates the missing tables; false when the database does not open.
    static bool initDB(platform::Database& db);
    // The current room's row as a chat opens: name, IP and port as given, type,
    // disabled flag and both message ids 0. An existing row keeps its
    // UserListVersion; a new row starts at 0.
    static void updateDB(platform::Database& db, std::uint64_t roomKey, std::string_view name, std::string_view ip,
                         std::int64_t port);
    // The room's row, or nothing.
    static std::shared_ptr<ChattingRoom> getChattingRoom(platform::Database& db, std::uint64_t roomKey);

    static void setLastMessageID(platform::Database& db, std::uint64_t roomKey, std::uint64_t lastMessageID);
    static void setFirstMessageID(platform::Database& db, std::uint64_t roomKey, std::uint64_t firstMessageID);
    static void setFirstAndLastMessageID(platform::Database& db, std::uint64_t roomKey, std::uint64_t firstMessageID,
                                         std::uint64_t lastMessageID);
    // Writes the version into the room's row; the row itself and the other
    // rooms stay.
    static void setUserListVersion(platform::Database& db, std::uint64_t roomKey, std::uint64_t userListVersion);

    // The user's row and the user's membership of the room, added or replaced.
    static void addOrEditUser(platform::Database& db, std::uint64_t roomKey, std::uint64_t userID,
                              std::uint64_t userType, std::uint64_t headID, std::string_view nickName, bool isManager);
    // A member's new head image or nickname, and the room row's new version.
    static void editUserHead(platform::Database& db, std::uint64_t roomKey, std::uint64_t userListVersion,
                             std::uint64_t userID, std::uint64_t headID);
    static void editUserNickName(platform::Database& db, std::uint64_t roomKey, std::uint64_t userListVersion,
                                 std::uint64_t userID, std::string_view nickName);
    // The user's row, or nothing.
    static std::shared_ptr<User> getUser(platform::Database& db, std::uint64_t userID);
    // The members of one room, with their manager flags.
    static std::vector<std::shared_ptr<UserInChattingRoom>> getRoomMembers(platform::Database& db,
                                                                           std::uint64_t roomID);
};

}  // namespace chat
