#pragma once
// Read flags of the message centre, kept on the device in the table
// MessageReadFlag of CoreDatabase.db (one row per item read, shared by every
// account that signs in here). Every call opens the database and closes it again,
// so no connection stays open between calls. A database that cannot be opened or
// a failing statement reads as "unread" and changes nothing.
//
// Ids are unsigned 64-bit; they are stored as the signed integer of the same
// bits, so ids above INT64_MAX stay exact (SQLite would turn their decimal text
// into a rounded real and let neighbours collide).

#include <cstdint>
#include <memory>

namespace platform {
class Database;
}

namespace messages {

class MessageService {
public:
    // TypeID of a row.
    enum TypeID : std::uint64_t { PrivateMessage = 0, Post = 1, Notice = 2 };

    MessageService();
    ~MessageService();
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    bool messageIsReaded(std::uint64_t typeID, std::uint64_t messageID);
    // Adds the row unless it is there already.
    void setMessageIsReaded(std::uint64_t typeID, std::uint64_t messageID);

private:
    std::unique_ptr<platform::Database> db_;
};

}  // namespace messages
