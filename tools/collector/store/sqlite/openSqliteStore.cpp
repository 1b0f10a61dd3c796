// SPDX-License-Identifier: MIT
#include "collector/store/sqlite/openSqliteStore.hpp"

#include "collector/store/sqlite/SqliteConnection.hpp"
#include "collector/store/storeSchema.hpp"

#include <stdexcept>

namespace krprax::collector {
namespace {

constexpr int walCheckpointPages = 10'000;

int userVersion(SqliteDatabase& database)
{
    auto query = database.prepare("PRAGMA user_version");
    query.step();
    return static_cast<int>(query.integer(0));
}

}  // namespace

std::unique_ptr<SqlConnection> openSqliteReader(const std::string& path, std::chrono::milliseconds lockWait)
{
    SqliteDatabase database(path);
    database.execute("PRAGMA busy_timeout = " + std::to_string(lockWait.count()));
    database.execute("PRAGMA cache_size = -" + std::to_string(storeCacheKibibytes));
    return std::make_unique<SqliteConnection>(std::move(database));
}

std::unique_ptr<SqlConnection> openSqliteStore(const std::string& path, std::chrono::milliseconds lockWait)
{
    SqliteDatabase database(path);
    // Another collector writing the same file waits its turn instead of failing at once.
    database.execute("PRAGMA busy_timeout = " + std::to_string(lockWait.count()));
    if (path != ":memory:") {
        database.prepare("PRAGMA journal_mode = WAL").step();
        // WAL with NORMAL: a power cut may lose the last records, never the file. Only a
        // checkpoint syncs; one every walCheckpointPages (a WAL of up to ~40 MB) instead of
        // SQLite's 1,000 makes a stored record about half as dear.
        database.execute("PRAGMA synchronous = NORMAL");
        database.execute("PRAGMA wal_autocheckpoint = " + std::to_string(walCheckpointPages));
    }
    database.execute("PRAGMA cache_size = -" + std::to_string(storeCacheKibibytes));

    int version = userVersion(database);
    auto connection = std::make_unique<SqliteConnection>(std::move(database));
    if (version == storeSchemaVersion)
        return connection;
    if (version < 0 || version > storeSchemaVersion)
        throw std::runtime_error("the database " + path + " has schema version " + std::to_string(version) +
                                 "; this collector reads versions up to " + std::to_string(storeSchemaVersion));
    SqlTransaction transaction(*connection);
    migrateStore(*connection, SqlDialect::Sqlite, version);
    connection->execute("PRAGMA user_version = " + std::to_string(storeSchemaVersion));
    transaction.commit();
    return connection;
}

}  // namespace krprax::collector
