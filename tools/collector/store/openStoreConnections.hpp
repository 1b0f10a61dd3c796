// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"
#include "collector/store/storeSchema.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krprax::collector {

// The store's connections to its database, schema up to date.
struct StoreConnections {
    std::unique_ptr<SqlConnection> writer;
    std::unique_ptr<SqlConnection> reader;  // none where the writer also reads (":memory:")
    std::string name;                       // the database as it may be shown
    SqlDialect dialect = SqlDialect::Sqlite;
};

// Whether the --db value names a PostgreSQL database (postgresql:// or postgres://, as
// libpq takes a URI) rather than a SQLite file.
bool isPostgresDatabase(const std::string& database);

// Where a PostgreSQL URI holds a password (offset and length, in order): in its user part,
// and as a password parameter. None in a file's path.
std::vector<std::pair<std::size_t, std::size_t>> databasePasswords(const std::string& database);

// The --db value as it may be printed or logged: a PostgreSQL URI's password (in its user
// part or as a password parameter) replaced by ***; a file's path as it is.
std::string redactedDatabaseName(const std::string& database);

// The one place that tells the stores apart: a postgresql:// or postgres:// URI opens
// PostgreSQL, anything else a SQLite file (":memory:" one of its own). Throws
// std::runtime_error naming the database as redactedDatabaseName gives it.
StoreConnections openStoreConnections(const std::string& database, std::chrono::milliseconds lockWait);

}  // namespace krprax::collector
