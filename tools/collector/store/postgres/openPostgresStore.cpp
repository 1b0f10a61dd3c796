// SPDX-License-Identifier: MIT
#include "collector/store/postgres/openPostgresStore.hpp"

#include "collector/store/postgres/PostgresConnection.hpp"
#include "collector/store/storeSchema.hpp"

#include <stdexcept>

namespace krprax::collector {
namespace {

// The advisory lock every collector takes to look at and change the schema ("krprax").
constexpr std::int64_t schemaLock = 0x6b72707261780000;

// Passing a visitor makes run() read the answer at once even inside a transaction, so the number
// is set when it returns. A query without rows gives 0.
std::int64_t oneNumber(SqlConnection& connection, const std::string& sql)
{
    std::int64_t number = 0;
    connection.run(sql, {}, [&](const SqlRow& row) {
        number = row.integer(0);
        return false;
    });
    return number;
}

}  // namespace

// Neither checks nor changes the schema, and takes no advisory lock.
std::unique_ptr<SqlConnection> openPostgresReader(const std::string& uri, const std::string& name,
                                                  std::chrono::milliseconds lockWait)
{
    return std::make_unique<PostgresConnection>(uri, name, lockWait);
}

std::unique_ptr<SqlConnection> openPostgresStore(const std::string& uri, const std::string& name,
                                                 std::chrono::milliseconds lockWait)
{
    auto connection = std::make_unique<PostgresConnection>(uri, name, lockWait);
    SqlTransaction transaction(*connection);
    // Held to the end of the transaction: a second collector reads the version once the
    // first has committed what it created.
    connection->run("SELECT pg_advisory_xact_lock($1)", {schemaLock});
    // to_regclass gives NULL for a missing table, where selecting from it would raise an error and
    // fail the whole transaction.
    const bool versioned =
        oneNumber(*connection, "SELECT CASE WHEN to_regclass('store_version') IS NULL THEN 0 ELSE 1 END") == 1;
    // Version 0 stands for a missing table and for an empty one; `versioned` keeps the two apart
    // for the CREATE TABLE below.
    const auto version = versioned ? oneNumber(*connection, "SELECT COALESCE(MAX(version), 0) FROM store_version") : 0;
    if (version == storeSchemaVersion) {
        transaction.commit();
        return connection;
    }
    if (version < 0 || version > storeSchemaVersion)
        throw std::runtime_error("the database " + name + " has schema version " + std::to_string(version) +
                                 "; this collector reads versions up to " + std::to_string(storeSchemaVersion));
    if (!versioned)
        connection->execute("CREATE TABLE store_version (only_row BOOLEAN PRIMARY KEY DEFAULT TRUE"
                            " CHECK (only_row), version BIGINT NOT NULL)");
    // The range check above ensures that the version fits an int.
    migrateStore(*connection, SqlDialect::Postgres, static_cast<int>(version));
    // only_row defaults to TRUE and is the primary key, so the table holds at most one row: the
    // first run inserts it and later ones update it.
    connection->run("INSERT INTO store_version (version) VALUES ($1)"
                    " ON CONFLICT (only_row) DO UPDATE SET version = EXCLUDED.version",
                    {std::int64_t{storeSchemaVersion}});
    // The schema and its version number become visible together, and the advisory lock is
    // released.
    transaction.commit();
    return connection;
}

}  // namespace krprax::collector
