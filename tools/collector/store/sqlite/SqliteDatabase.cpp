// SPDX-License-Identifier: MIT
#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <stdexcept>

namespace krprax::collector {
namespace {

sqlite3* open(const std::string& path)
{
    // Counting every allocation takes a process-wide lock per call; nothing here reads the
    // counts. Only possible before SQLite's first use; later, it stays as it is.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)uncounted;
    sqlite3* database = nullptr;
    // A link in the file's place could make the collector write where someone else chose.
    // Each connection's user serialises its calls, so SQLite's own lock per call is spared.
    int result = sqlite3_open_v2(
        path.c_str(), &database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        std::string message = database ? sqlite3_errmsg(database) : sqlite3_errstr(result);
        sqlite3_close(database);
        throw std::runtime_error("cannot open the database " + path + ": " + message);
    }
    return database;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path) : database_(open(path), &sqlite3_close) {}

void SqliteDatabase::execute(std::string_view sql)
{
    char* error = nullptr;
    if (sqlite3_exec(database_.get(), std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(database_.get());
        sqlite3_free(error);
        throw std::runtime_error("store: " + message);
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql)
{
    return SqliteStatement(database_.get(), sql);
}

bool SqliteDatabase::readOnly() const
{
    return sqlite3_db_readonly(database_.get(), "main") == 1;
}

std::int64_t SqliteDatabase::lastInsertId() const
{
    return sqlite3_last_insert_rowid(database_.get());
}

}  // namespace krprax::collector
