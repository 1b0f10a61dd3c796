// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace krprax::collector {

// SQLite's page cache of each of the store's connections, the bulk of the memory it uses.
inline constexpr int storeCacheKibibytes = 8 * 1024;

// Opens or creates the collector's SQLite database (":memory:" for one of its own), sets
// WAL mode for a file, and brings an older schema up to date. Throws std::runtime_error
// naming the file, also for a schema newer than this collector's. A writer waits up to
// `lockWait` for another one.
std::unique_ptr<SqlConnection> openSqliteStore(const std::string& path, std::chrono::milliseconds lockWait);
// One more connection to a file openSqliteStore has opened, for reading.
std::unique_ptr<SqlConnection> openSqliteReader(const std::string& path, std::chrono::milliseconds lockWait);

}  // namespace krprax::collector
