// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqliteDatabase.hpp"

#include <chrono>
#include <string>

namespace krprax::collector {

// The schema version this collector writes (PRAGMA user_version).
inline constexpr int storeSchemaVersion = 3;
// SQLite's page cache of the store's connection, the bulk of the memory it uses.
inline constexpr int storeCacheKibibytes = 8 * 1024;

// Opens or creates the collector's database (":memory:" for one of its own), sets WAL
// mode for a file, and brings an older schema up to date, filling what a new version
// adds from what is stored. Throws std::runtime_error naming the file, also for a schema
// newer than this collector's. A writer waits up to `lockWait` for another one.
SqliteDatabase openStoreDatabase(const std::string& path, std::chrono::milliseconds lockWait);
// One more connection to a file openStoreDatabase has opened, for reading.
SqliteDatabase openStoreReader(const std::string& path, std::chrono::milliseconds lockWait);

}  // namespace krprax::collector
