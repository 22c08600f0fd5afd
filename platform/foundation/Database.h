#pragma once
// A small SQLite wrapper: open a file, run statements with bound arguments, read
// result sets. Values travel as platform::Value (absent and null bind as NULL).
// No SQL is ever built from outside text: callers pass constant statements and
// bind what varies. Arguments bind by position (?1..?n); a count that differs from
// the statement's, or a text holding more than one statement, is an error.
// Unsigned integers above INT64_MAX bind as the text of their decimal digits;
// dates bind as real seconds since 1970.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

class ResultSet {
public:
    ~ResultSet();
    ResultSet(ResultSet&&) noexcept;
    ResultSet& operator=(ResultSet&&) noexcept;
    // Steps to the next row; false at the end or on an error.
    bool next();
    int columnCount() const;
    std::string columnName(int i) const;
    // Column values of the current row, by index or name (absent when unknown).
    // Integers come back as Int, reals as Double, texts as String, blobs as Data,
    // NULL as Null.
    Value value(int i) const;
    Value value(std::string_view name) const;
    std::string stringForColumn(std::string_view name) const;  // "" for NULL
    std::int64_t intForColumn(std::string_view name) const;    // 0 for NULL
    double doubleForColumn(std::string_view name) const;
    // The whole row as a dictionary of column name to value.
    Value row() const;
    void close();

private:
    friend class Database;
    struct Impl;
    explicit ResultSet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Database {
public:
    explicit Database(std::string path);  // not opened yet
    ~Database();                          // closes
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    bool open();  // creates the file when missing
    bool isOpen() const;
    void close();

    // Runs a statement that returns no rows; false on any error (lastError says).
    bool executeUpdate(std::string_view sql, const std::vector<Value>& args = {});
    // Runs a query; a result set that yields no rows on an error.
    ResultSet executeQuery(std::string_view sql, const std::vector<Value>& args = {});
    // Several statements without arguments (schema set-up).
    bool executeStatements(std::string_view sql);
    bool tableExists(std::string_view name);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    std::string lastErrorMessage() const;
    int lastErrorCode() const;
    bool beginTransaction();
    bool commit();
    bool rollback();

private:
    struct Impl;
    std::string path_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
