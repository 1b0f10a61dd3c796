// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace krprax::collector {

// One prepared statement, finalized with its owner. Parameters are bound by position
// (1-based, as SQLite counts them); columns are read by position (0-based). Every SQLite
// error becomes a std::runtime_error naming the statement's purpose.
class SqliteStatement : public SqlRow {
public:
    SqliteStatement(sqlite3* database, std::string_view sql);

    SqliteStatement& bind(int index, std::string_view text);
    // Binds the text without copying it: it must stay unchanged until the statement has
    // been stepped for the last time before the next reset.
    SqliteStatement& bindBorrowed(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bindNull(int index);
    SqliteStatement& bindValue(int index, const SqlValue& value);

    // Runs to the next row: true while there is one, false once done.
    bool step();
    // Makes the statement ready to run again, its bindings cleared.
    void reset();

    std::string text(int column) const override;
    std::int64_t integer(int column) const override;
    double real(int column) const override;
    bool isNull(int column) const override;

private:
    void check(int result, const char* what) const;

    sqlite3* database_;
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement_;
};

}  // namespace krprax::collector
