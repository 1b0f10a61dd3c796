// SPDX-License-Identifier: MIT
#include "collector/store/sqlite/openSqliteStore.hpp"

#include "collector/store/sqlite/SqliteConnection.hpp"
#include "collector/store/storeSchema.hpp"

#include <stdexcept>

namespace krprax::collector {
namespace {

int userVersion(SqlConnection& connection)
{
    std::int64_t version = 0;
    connection.stream("PRAGMA user_version", {}, [&](const SqlRow& row) {
        version = row.integer(0);
        return false;
    });
    return static_cast<int>(version);
}

// A file's first opener turns it to WAL, which takes the file's exclusive lock. Two that
// try at once may be answered "database is locked" at once, without the busy wait, so the
// loser waits for the write lock (with that wait) and asks again: by then it is WAL, which
// asks for no lock.
void useWriteAheadLog(SqliteDatabase& database)
{
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            database.prepare("PRAGMA journal_mode = WAL").step();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == attempts)
                throw;
        }
        database.execute("BEGIN IMMEDIATE; COMMIT");
    }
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
        useWriteAheadLog(database);
        // WAL with NORMAL: a power cut may lose the last records, never the file. Only a
        // checkpoint syncs; one every WalCheckpointer::walCheckpointPages (a WAL of up to
        // ~40 MB) instead of SQLite's 1,000 makes a stored record about half as dear.
        database.execute("PRAGMA synchronous = NORMAL");
    }
    database.execute("PRAGMA cache_size = -" + std::to_string(storeCacheKibibytes));

    auto connection = std::make_unique<SqliteConnection>(std::move(database));
    if (path != ":memory:")
        connection->checkpointApart(path, lockWait);
    if (userVersion(*connection) == storeSchemaVersion)
        return connection;
    // Read again under the write lock: a collector started at the same time may have
    // migrated it meanwhile, and the steps must run once.
    SqlTransaction transaction(*connection);
    const int version = userVersion(*connection);
    if (version == storeSchemaVersion)
        return connection;
    if (version < 0 || version > storeSchemaVersion)
        throw std::runtime_error("the database " + path + " has schema version " + std::to_string(version) +
                                 "; this collector reads versions up to " + std::to_string(storeSchemaVersion));
    migrateStore(*connection, SqlDialect::Sqlite, version);
    connection->execute("PRAGMA user_version = " + std::to_string(storeSchemaVersion));
    transaction.commit();
    return connection;
}

}  // namespace krprax::collector
