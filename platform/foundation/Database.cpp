// SQLite behind statements with bound arguments.
//
// Binding: absent and null bind NULL; booleans and integers bind as 64-bit
// integers; an unsigned integer above INT64_MAX (which SQLite cannot hold as an
// integer) binds as the text of its decimal number so that no value changes;
// doubles bind as reals, dates as reals of their seconds since 1970, texts as
// text, data as blobs. Lists and dictionaries cannot be bound: the statement fails.
#include "platform/foundation/Database.h"

#include <sqlite3.h>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// The last error, shared between a handle and the result sets it made. A new
// state per opening: result sets of a closed handle stop stepping.
struct Connection {
    std::mutex mutex;
    sqlite3* db = nullptr;
    int errorCode = SQLITE_OK;
    std::string errorMessage;
    // Prepared updates by their text, each reset and unbound, kept while the
    // handle is open: the same few statements run again and again, and
    // preparing one costs more than running it. One in use is out of the cache.
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    void setError(int code, std::string message) {
        std::lock_guard lock(mutex);
        errorCode = code;
        errorMessage = std::move(message);
    }
    void setSqliteError(int code) { setError(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)); }
    void clearError() { setError(SQLITE_OK, {}); }
    bool isOpen() {
        std::lock_guard lock(mutex);
        return db != nullptr;
    }
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

constexpr std::size_t kMaxCachedStatements = 64;

// A statement from the cache or newly prepared, given back when done: reset
// and unbound into the cache while its connection is still open, else finalized.
class CachedStatement {
public:
    CachedStatement() = default;
    CachedStatement(std::shared_ptr<Connection> c, std::string sql, sqlite3_stmt* s)
        : connection_(std::move(c)), sql_(std::move(sql)), stmt_(s) {}
    ~CachedStatement() { release(); }
    CachedStatement(CachedStatement&& o) noexcept
        : connection_(std::move(o.connection_)), sql_(std::move(o.sql_)), stmt_(std::exchange(o.stmt_, nullptr)) {}
    CachedStatement& operator=(CachedStatement&& o) noexcept {
        if (this != &o) {
            release();
            connection_ = std::move(o.connection_);
            sql_ = std::move(o.sql_);
            stmt_ = std::exchange(o.stmt_, nullptr);
        }
        return *this;
    }
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    // Gives the statement back now (a reset also ends its read of the file).
    void release() {
        sqlite3_stmt* s = std::exchange(stmt_, nullptr);
        if (!s) return;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (connection_) {
            std::lock_guard lock(connection_->mutex);
            // Only into the cache of the opening that made it, and only once.
            if (connection_->db && sqlite3_db_handle(s) == connection_->db &&
                connection_->statements.size() < kMaxCachedStatements &&
                connection_->statements.emplace(std::move(sql_), s).second)
                return;
        }
        sqlite3_finalize(s);
    }

private:
    std::shared_ptr<Connection> connection_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

bool bindValue(sqlite3_stmt* stmt, int index, const Value& v) {
    switch (v.type()) {
        case Value::Type::Absent:
        case Value::Type::Null:
            return sqlite3_bind_null(stmt, index) == SQLITE_OK;
        case Value::Type::Bool:
        case Value::Type::Int:
            return sqlite3_bind_int64(stmt, index, v.int64Value()) == SQLITE_OK;
        case Value::Type::UInt: {
            const std::uint64_t u = v.uint64Value();
            if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return sqlite3_bind_int64(stmt, index, std::int64_t(u)) == SQLITE_OK;
            const std::string text = std::to_string(u);
            return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
                   SQLITE_OK;
        }
        case Value::Type::Double:
            return sqlite3_bind_double(stmt, index, v.doubleValue()) == SQLITE_OK;
        case Value::Type::Date:
            return sqlite3_bind_double(stmt, index, v.date().seconds) == SQLITE_OK;
        case Value::Type::String: {
            const std::string& s = v.string();
            return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
        }
        case Value::Type::Data: {
            const Bytes& b = v.data();
            // A null pointer would bind NULL; an empty blob stays an empty blob.
            static const std::uint8_t empty = 0;
            return sqlite3_bind_blob64(stmt, index, b.empty() ? &empty : b.data(), b.size(), SQLITE_TRANSIENT) ==
                   SQLITE_OK;
        }
        case Value::Type::Array:
        case Value::Type::Dictionary:
            return false;
    }
    return false;
}

Value columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            return Value(std::string(p ? p : "", p ? std::size_t(n) : 0));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            return Value(p ? Bytes(p, p + n) : Bytes{});
        }
        default:
            return Value::null();
    }
}

}  // namespace

// ---- ResultSet ---------------------------------------------------------------

struct ResultSet::Impl {
    std::shared_ptr<Connection> connection;
    CachedStatement stmt;
    std::vector<std::string> names;
    std::unordered_map<std::string, int> indexByName;  // lower-case names
    std::vector<Value> current;                        // the row read by the last next()
    bool done = false;

    int indexOf(std::string_view name) const {
        auto it = indexByName.find(asciiLower(name));
        return it == indexByName.end() ? -1 : it->second;
    }
};

ResultSet::ResultSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ResultSet::~ResultSet() = default;
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;

bool ResultSet::next() {
    if (!impl_ || !impl_->stmt || impl_->done) return false;
    impl_->current.clear();
    if (!impl_->connection->isOpen()) {
        close();
        return false;
    }
    const int rc = sqlite3_step(impl_->stmt.get());
    if (rc == SQLITE_ROW) {
        const int n = sqlite3_column_count(impl_->stmt.get());
        impl_->current.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) impl_->current.push_back(columnValue(impl_->stmt.get(), i));
        return true;
    }
    if (rc != SQLITE_DONE) impl_->connection->setSqliteError(rc);
    impl_->done = true;
    // The rows are read: the statement goes back for the next query.
    impl_->stmt.release();
    return false;
}

int ResultSet::columnCount() const { return impl_ ? int(impl_->names.size()) : 0; }

std::string ResultSet::columnName(int i) const {
    if (!impl_ || i < 0 || i >= int(impl_->names.size())) return {};
    return impl_->names[std::size_t(i)];
}

Value ResultSet::value(int i) const {
    if (!impl_ || i < 0 || i >= int(impl_->current.size())) return {};
    return impl_->current[std::size_t(i)];
}

Value ResultSet::value(std::string_view name) const {
    if (!impl_) return {};
    return value(impl_->indexOf(name));
}

std::string ResultSet::stringForColumn(std::string_view name) const {
    const Value v = value(name);
    switch (v.type()) {
        case Value::Type::String:
            return v.string();
        case Value::Type::Data:
            return std::string(v.data().begin(), v.data().end());
        case Value::Type::Int:
            return std::to_string(v.int64Value());
        case Value::Type::Double: {
            // As SQLite itself writes a real as text.
            char buf[64];
            sqlite3_snprintf(int(sizeof buf), buf, "%!.15g", v.doubleValue());
            return buf;
        }
        default:
            return {};
    }
}

std::int64_t ResultSet::intForColumn(std::string_view name) const {
    const Value v = value(name);
    // Text columns read as numbers the way SQLite converts them (leading digits).
    if (v.isString()) return std::strtoll(v.string().c_str(), nullptr, 10);
    return v.int64Value();
}

double ResultSet::doubleForColumn(std::string_view name) const {
    const Value v = value(name);
    if (v.isString()) return std::strtod(v.string().c_str(), nullptr);
    return v.doubleValue();
}

Value ResultSet::row() const {
    Value dict = Value::dictionary();
    if (!impl_) return dict;
    for (std::size_t i = 0; i < impl_->current.size() && i < impl_->names.size(); ++i) {
        // The first of two like-named columns wins, as lookups by name do.
        if (impl_->indexOf(impl_->names[i]) == int(i)) dict.set(impl_->names[i], impl_->current[i]);
    }
    return dict;
}

void ResultSet::close() {
    if (!impl_) return;
    impl_->stmt.release();
    impl_->current.clear();
    impl_->done = true;
}

// ---- Database ----------------------------------------------------------------

struct Database::Impl {
    std::shared_ptr<Connection> connection = std::make_shared<Connection>();

    // Exactly one statement with the arguments bound; null on any error. Updates
    // come from the cache and go back to it. Queries are prepared each time: a
    // kept statement whose table changed is prepared again only by its first
    // step, so its column names would be the old ones until then.
    CachedStatement prepare(std::string_view sql, const std::vector<Value>& args, bool cached) {
        Connection& c = *connection;
        if (!c.db) {
            c.setError(SQLITE_MISUSE, "database is not open");
            return {};
        }
        if (sql.empty() || sql.size() > std::size_t(std::numeric_limits<int>::max())) {
            c.setError(SQLITE_MISUSE, sql.empty() ? "empty statement" : "statement too long");
            return {};
        }
        std::string key;
        sqlite3_stmt* kept = nullptr;
        if (cached) {
            key.assign(sql);
            std::lock_guard lock(c.mutex);
            auto it = c.statements.find(key);
            if (it != c.statements.end()) {
                kept = it->second;
                c.statements.erase(it);
            }
        }
        CachedStatement stmt;
        if (kept) {
            stmt = CachedStatement(connection, std::move(key), kept);
        } else {
            Statement fresh = prepareOne(sql);
            if (!fresh) return {};
            stmt = CachedStatement(cached ? connection : nullptr, std::move(key), fresh.release());
        }
        const int expected = sqlite3_bind_parameter_count(stmt.get());
        if (std::size_t(expected) != args.size()) {
            c.setError(SQLITE_RANGE, "statement takes " + std::to_string(expected) + " arguments, given " +
                                         std::to_string(args.size()));
            return {};
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (!bindValue(stmt.get(), int(i) + 1, args[i])) {
                c.setError(SQLITE_MISMATCH, "argument " + std::to_string(i + 1) + " cannot be bound");
                return {};
            }
        }
        return stmt;
    }

    Statement prepareOne(std::string_view sql) {
        Connection& c = *connection;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(c.db, sql.data(), int(sql.size()), &raw, &tail);
        Statement stmt(raw);
        if (rc != SQLITE_OK) {
            c.setSqliteError(rc);
            return nullptr;
        }
        if (!stmt) {
            c.setError(SQLITE_MISUSE, "empty statement");
            return nullptr;
        }
        // A second statement would be silently ignored; refuse the text instead.
        const std::size_t used = std::size_t(tail - sql.data());
        if (used < sql.size()) {
            sqlite3_stmt* rest = nullptr;
            rc = sqlite3_prepare_v2(c.db, tail, int(sql.size() - used), &rest, nullptr);
            Statement restStmt(rest);
            if (rc != SQLITE_OK || restStmt) {
                c.setError(SQLITE_MISUSE, "more than one statement; use executeStatements");
                return nullptr;
            }
        }
        return stmt;
    }
};

Database::Database(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {}

Database::~Database() { close(); }

bool Database::open() {
    Connection& c = *impl_->connection;
    if (c.isOpen()) return true;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        c.setError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    {
        std::lock_guard lock(c.mutex);
        c.db = db;
    }
    c.clearError();
    return true;
}

bool Database::isOpen() const { return impl_->connection->isOpen(); }

void Database::close() {
    auto& c = impl_->connection;
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    {
        std::lock_guard lock(c->mutex);
        db = c->db;
        c->db = nullptr;
        statements.swap(c->statements);
    }
    for (auto& entry : statements) sqlite3_finalize(entry.second);
    if (!db) return;
    // Result sets still alive keep their statements; _v2 frees the handle after them.
    sqlite3_close_v2(db);
    // Keep the last error readable, but give later result sets a fresh state.
    auto fresh = std::make_shared<Connection>();
    {
        std::lock_guard lock(c->mutex);
        fresh->errorCode = c->errorCode;
        fresh->errorMessage = c->errorMessage;
    }
    c = std::move(fresh);
}

bool Database::executeUpdate(std::string_view sql, const std::vector<Value>& args) {
    CachedStatement stmt = impl_->prepare(sql, args, true);
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        impl_->connection->setSqliteError(rc);
        return false;
    }
    stmt.release();
    impl_->connection->clearError();
    return true;
}

ResultSet Database::executeQuery(std::string_view sql, const std::vector<Value>& args) {
    auto rs = std::make_unique<ResultSet::Impl>();
    rs->connection = impl_->connection;
    rs->stmt = impl_->prepare(sql, args, false);
    if (!rs->stmt) return ResultSet(std::move(rs));
    impl_->connection->clearError();
    const int n = sqlite3_column_count(rs->stmt.get());
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(rs->stmt.get(), i);
        rs->names.emplace_back(name ? name : "");
        rs->indexByName.emplace(asciiLower(rs->names.back()), i);  // the first keeps its index
    }
    return ResultSet(std::move(rs));
}

bool Database::executeStatements(std::string_view sql) {
    Connection& c = *impl_->connection;
    if (!c.db) {
        c.setError(SQLITE_MISUSE, "database is not open");
        return false;
    }
    // sqlite3_exec needs a terminated text.
    const std::string script(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(c.db, script.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        c.setError(rc, message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return false;
    }
    c.clearError();
    return true;
}

bool Database::tableExists(std::string_view name) {
    ResultSet rs =
        executeQuery("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)", {Value(name)});
    return rs.next();
}

std::int64_t Database::lastInsertRowId() const {
    Connection& c = *impl_->connection;
    return c.db ? sqlite3_last_insert_rowid(c.db) : 0;
}

int Database::changes() const {
    Connection& c = *impl_->connection;
    return c.db ? sqlite3_changes(c.db) : 0;
}

std::string Database::lastErrorMessage() const {
    Connection& c = *impl_->connection;
    std::lock_guard lock(c.mutex);
    return c.errorMessage;
}

int Database::lastErrorCode() const {
    Connection& c = *impl_->connection;
    std::lock_guard lock(c.mutex);
    return c.errorCode;
}

// Immediate: several handles share the file, and a deferred transaction that
// later needs the write lock can fail where waiting up front would not.
bool Database::beginTransaction() { return executeUpdate("BEGIN IMMEDIATE TRANSACTION"); }
bool Database::commit() { return executeUpdate("COMMIT TRANSACTION"); }
bool Database::rollback() { return executeUpdate("ROLLBACK TRANSACTION"); }

}  // namespace platform
