/*
 * messageIsReaded and setMessageIsReaded each open the shared database handle, look up the
 * (TypeID, MessageID) row through rowExists, and close the handle again before returning.
 */
#include "messages/MessageService.h"

#include <bit>

#include "core/CommonHelper.h"
#include "platform/foundation/Database.h"

namespace messages {

using platform::Value;

namespace {

constexpr const char* kCreate = "CREATE TABLE IF NOT EXISTS MessageReadFlag(TypeID integer , MessageID integer)";
constexpr const char* kSelect = "SELECT * FROM [MessageReadFlag] WHERE TypeID = ? And MessageID = ?";
constexpr const char* kInsert = "INSERT INTO [MessageReadFlag](TypeID, MessageID) VALUES (? , ?)";

std::vector<Value> keyArgs(std::uint64_t typeID, std::uint64_t messageID) {
    // For example, a messageID of 2^64 - 1 is bound as -1, and 2^63 is bound as INT64_MIN.
    return {Value(std::bit_cast<std::int64_t>(typeID)), Value(std::bit_cast<std::int64_t>(messageID))};
}

// Whether the row exists; the database is open.
bool rowExists(platform::Database& db, std::uint64_t typeID, std::uint64_t messageID) {
    auto rs = db.executeQuery(kSelect, keyArgs(typeID, messageID));
    const bool found = rs.next();
    // The result set is closed here so the caller can close the database right after.
    rs.close();
    return found;
}

}  // namespace

MessageService::MessageService() : db_(app::CommonHelper::database()) {}

MessageService::~MessageService() = default;

bool MessageService::messageIsReaded(std::uint64_t typeID, std::uint64_t messageID) {
    if (!db_ || !db_->open()) return false;
    const bool found = rowExists(*db_, typeID, messageID);
    db_->close();
    return found;
}

void MessageService::setMessageIsReaded(std::uint64_t typeID, std::uint64_t messageID) {
    if (!db_ || !db_->open()) return;
    // The start-up creates the table; a database file made before then (or
    // replaced since) would otherwise refuse every mark.
    db_->executeUpdate(kCreate);
    // The table has no unique key, so this lookup before the insert is what keeps one row per
    // pair.
    if (!rowExists(*db_, typeID, messageID)) db_->executeUpdate(kInsert, keyArgs(typeID, messageID));
    db_->close();
}

}  // namespace messages
