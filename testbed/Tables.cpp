#include "testbed/Tables.h"

#include "platform/foundation/Database.h"

namespace testbed::tables {

using platform::Value;

std::unique_ptr<platform::Database> open(const std::string& path, std::string* error) {
    auto db = std::make_unique<platform::Database>(path);
    if (!db->open()) {
        if (error) *error = "cannot open " + path + ": " + db->lastErrorMessage();
        return nullptr;
    }
    // A killed process loses no commit in this mode; only a power cut could,
    // which a testbed need not survive, and writes stay quick.
    if (!db->executeStatements("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
        if (error) *error = "cannot set up " + path + ": " + db->lastErrorMessage();
        return nullptr;
    }
    return db;
}

bool ensure(platform::Database& db, std::string_view table, std::string_view schema, const std::function<bool()>& seed,
            std::string* error) {
    if (db.tableExists(table)) return true;
    Transaction t(db);
    const bool made = t.ok() && db.executeStatements(schema) && (!seed || seed()) && t.commit();
    if (!made && error) *error = "cannot make the table " + std::string(table) + ": " + db.lastErrorMessage();
    return made;
}

std::optional<std::int64_t> nextSerial(platform::Database& db, std::string_view series, std::int64_t first) {
    if (!db.executeStatements("CREATE TABLE IF NOT EXISTS serials(Name TEXT PRIMARY KEY, Next INTEGER NOT NULL)"))
        return std::nullopt;
    // Counted up before the number is read: a crash in between skips a number
    // rather than handing one out twice.
    if (!db.executeUpdate("INSERT OR IGNORE INTO serials(Name, Next) VALUES(?, ?)", {Value(series), Value(first)}) ||
        !db.executeUpdate("UPDATE serials SET Next = Next + 1 WHERE Name = ?", {Value(series)}))
        return std::nullopt;
    auto rs = db.executeQuery("SELECT Next - 1 AS n FROM serials WHERE Name = ?", {Value(series)});
    if (!rs.next()) return std::nullopt;
    return rs.intForColumn("n");
}

Transaction::Transaction(platform::Database& db) : db_(db), open_(db.beginTransaction()) {}

Transaction::~Transaction() {
    if (open_) db_.rollback();
}

bool Transaction::commit() {
    if (!open_) return false;
    open_ = false;
    if (db_.commit()) return true;
    db_.rollback();
    return false;
}

}  // namespace testbed::tables
