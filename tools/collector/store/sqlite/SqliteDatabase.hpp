// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/sqlite/SqliteStatement.hpp"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

namespace krprax::collector {

// One SQLite connection, closed with its owner. Not thread-safe: its user serialises.
class SqliteDatabase {
public:
    // ":memory:" opens a private in-memory database; a symbolic link is not followed.
    // Throws std::runtime_error naming the file.
    explicit SqliteDatabase(const std::string& path);

    // Runs statements that take no parameters (schema, pragmas, transaction control).
    void execute(std::string_view sql);
    SqliteStatement prepare(std::string_view sql);
    std::int64_t lastInsertId() const;
    // Whether SQLite could open the file for reading only.
    bool readOnly() const;
    sqlite3* handle() const { return database_.get(); }

private:
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database_;
};

}  // namespace krprax::collector
