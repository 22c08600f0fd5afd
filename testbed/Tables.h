#pragma once
// What the servers share in keeping their tables in the school's database: a
// connection of their own to the file, tables made (and seeded) once per data
// folder, and numbers that are never handed out twice.
//
// Every change is written before its reply goes out, one committed statement or
// transaction at a time: a killed testbed keeps what it acknowledged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Database;
}

namespace testbed::tables {

// Opens (creating) the database at `path` in the journal mode the testbed uses;
// nullptr with a reason when it cannot.
std::unique_ptr<platform::Database> open(const std::string& path, std::string* error = nullptr);

// When `table` does not exist yet: runs `schema` and then `seed` in one
// transaction. True when the tables are there afterwards.
bool ensure(platform::Database& db, std::string_view table, std::string_view schema, const std::function<bool()>& seed,
            std::string* error = nullptr);

// The next number of a named series, starting at `first`: kept in the
// database, so ids and file names are not reused after a restart. nullopt when
// the database cannot be written.
std::optional<std::int64_t> nextSerial(platform::Database& db, std::string_view series, std::int64_t first);

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(platform::Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return open_; }
    bool commit();

private:
    platform::Database& db_;
    bool open_ = false;
};

}  // namespace testbed::tables
