// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <string>
#include <utility>
#include <vector>

namespace krprax::collector {

// The schema version this collector writes: SQLite keeps it as PRAGMA user_version,
// PostgreSQL in the one-row table store_version (it has no such pragma).
inline constexpr int storeSchemaVersion = 6;

// The store's schema is written once; each database names its types in its own words:
//              SQLite                                PostgreSQL
//   id         INTEGER PRIMARY KEY AUTOINCREMENT     BIGINT GENERATED ALWAYS AS IDENTITY
//   key        INTEGER PRIMARY KEY                   BIGINT PRIMARY KEY
//   integer    INTEGER                               BIGINT
//   real       REAL                                  DOUBLE PRECISION
//   bytes      TEXT                                  BYTEA (a text there refuses NUL and
//                                                    what is not UTF-8)
// Both keep ids rising and never reuse one, also after clearing (AUTOINCREMENT, a
// sequence). Times are whole microseconds since the epoch. Queries keep to what both run
// (reportQueries.hpp says how); INSERT ... RETURNING gives a new row's id in both.
enum class SqlDialect { Sqlite, Postgres };

// Throws, in one line naming it, unless every table and column of storeSchemaVersion can
// be read: a store that lacks one would fail the records that need it, though answered.
void checkStoreSchema(SqlConnection& connection, const std::string& name);
// The tables and columns checkStoreSchema asks for, in order.
std::vector<std::pair<std::string, std::vector<std::string>>> storeSchemaColumns();

// Brings the schema from `version` to storeSchemaVersion in the caller's transaction, and
// fills the facts tables from the events stored before, where the steps made them anew.
void migrateStore(SqlConnection& connection, SqlDialect dialect, int version);

}  // namespace krprax::collector
