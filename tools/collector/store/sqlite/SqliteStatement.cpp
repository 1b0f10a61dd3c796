// SPDX-License-Identifier: MIT
#include "collector/store/sqlite/SqliteStatement.hpp"

#include <stdexcept>
#include <type_traits>
#include <variant>

namespace krprax::collector {
namespace {

// Wraps one SQLite prepared statement: the constructor compiles the SQL, the bind methods fill its
// parameters, step moves from row to row, and the column readers give the current row's values.
// The order matters: SQLite refuses a bind between a step and the next reset, and a column can be
// read only after step has returned true. A failed bind throws through check and a failed step
// throws by itself, while the column readers report no error.
sqlite3_stmt* prepare(sqlite3* database, std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare a query of the store: ") + sqlite3_errmsg(database));
    return statement;
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* database, std::string_view sql)
    : database_(database), statement_(prepare(database, sql), &sqlite3_finalize)
{
}

// Must directly follow the call it checks, as sqlite3_errmsg tells of the connection's latest
// call, not of this statement.
void SqliteStatement::check(int result, const char* what) const
{
    if (result != SQLITE_OK)
        throw std::runtime_error(std::string("store: cannot ") + what + ": " + sqlite3_errmsg(database_));
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text)
{
    check(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
          "bind a text");
    return *this;
}

SqliteStatement& SqliteStatement::bindBorrowed(int index, std::string_view text)
{
    check(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC),
          "bind a text");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_.get(), index, value), "bind a number");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(statement_.get(), index, value), "bind a number");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(statement_.get(), index), "bind a null");
    return *this;
}

SqliteStatement& SqliteStatement::bindValue(int index, const SqlValue& value)
{
    // The held type picks its branch at compile time; a type without a branch of its own goes to
    // the matching overload of bind.
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::nullptr_t>)
                bindNull(index);
            else if constexpr (std::is_same_v<Held, SqlBytes>)
                bindBorrowed(index, held.bytes);  // kept as text, as the columns are
            else if constexpr (std::is_same_v<Held, std::string_view>)
                bindBorrowed(index, held);
            else
                bind(index, held);
        },
        value);
    return *this;
}

bool SqliteStatement::step()
{
    int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // Copied first, since the reset below may overwrite the connection's message.
    std::string message = sqlite3_errmsg(database_);
    sqlite3_reset(statement_.get());
    throw std::runtime_error("store: " + message);
}

void SqliteStatement::reset()
{
    // A reset alone keeps the bindings; clearing them also lets go of borrowed texts. The result
    // is ignored, as it repeats a failure that step has already thrown.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

std::string SqliteStatement::text(int column) const
{
    // Fetched before its length, as fetching may convert the value and change its size. NULL gives
    // an empty string, which only isNull tells from an empty text.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
                 : std::string();
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(statement_.get(), column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(statement_.get(), column);
}

bool SqliteStatement::isNull(int column) const
{
    // Ask this before reading the column otherwise: a conversion leaves its type undefined.
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

}  // namespace krprax::collector
