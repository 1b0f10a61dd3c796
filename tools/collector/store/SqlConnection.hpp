// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

namespace krprax::collector {

// Bytes that may be anything (a body, a target as sent): a text column in SQLite, BYTEA in
// PostgreSQL, which refuses a NUL or bytes that are not UTF-8 in a text.
struct SqlBytes {
    std::string_view bytes;
};
// A parameter: NULL, a number, a text or bytes. Texts and bytes are read during the call only.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string_view, SqlBytes>;

// The parameters of one call, read during the call only: a list written at the call, or
// values gathered for a statement of many rows.
class SqlParameters {
public:
    // A view of the list, which lives until the end of the call it is written in.
    SqlParameters(std::initializer_list<SqlValue> list) : begin_(std::data(list)), size_(list.size()) {}
    SqlParameters(const SqlValue* values, std::size_t count) : begin_(values), size_(count) {}
    const SqlValue* begin() const { return begin_; }
    const SqlValue* end() const { return begin_ + size_; }
    std::size_t size() const { return size_; }

private:
    const SqlValue* begin_;
    std::size_t size_;
};

// One row of a result; columns by position (0-based). NULL reads as 0 or empty.
class SqlRow {
public:
    virtual bool isNull(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;

protected:
    ~SqlRow() = default;
};

// One connection to the store's database, as the store uses it whichever the database is:
// run a statement with these parameters and visit its rows. Not thread-safe: its user
// serialises. Every failure is a std::runtime_error saying why.
class SqlConnection {
public:
    // Returns whether to go on to the next row.
    using RowVisitor = std::function<bool(const SqlRow&)>;

    virtual ~SqlConnection() = default;

    // Runs one statement, its parameters written $1, $2, ... (in order of first use), and
    // visits every row it gives: for statements run often (prepared once) and results that
    // are small, as a result may be held whole.
    virtual void run(const std::string& sql, SqlParameters parameters, const RowVisitor& visit = {}) = 0;
    // As run, for a result of any size: only a few rows are held at a time, and stopping
    // the visit stops reading.
    virtual void stream(const std::string& sql, SqlParameters parameters, const RowVisitor& visit) = 0;
    // Runs statements that take no parameters, separated by ';' (schema).
    virtual void execute(const std::string& sql) = 0;

    // A write transaction, taking the write lock where the database has one.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Throws, saying why, unless this connection could write the store's tables.
    virtual void checkWritable() = 0;
    // How many connections of other prax-collector programs the database has now, as far as
    // the database can tell (a SQLite file cannot: 0).
    virtual std::size_t otherClients() = 0;
};

// A write transaction, rolled back unless committed.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& connection) : connection_(connection) { connection_.begin(); }
    ~SqlTransaction()
    {
        if (!committed_) {
            try {
                connection_.rollback();
            } catch (const std::exception&) {
                // The database has rolled back what failed, or the connection is gone.
            }
        }
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit()
    {
        connection_.commit();  // one that fails is rolled back
        committed_ = true;
    }

private:
    SqlConnection& connection_;
    bool committed_ = false;
};

}  // namespace krprax::collector
