// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace krprax::collector {

// Connects to the PostgreSQL database `uri` and brings its schema up to date under an
// advisory lock, so that collectors starting at once on an empty database create it once.
// Throws std::runtime_error naming the database as `name` (its password left out), also
// for a schema newer than this collector's.
std::unique_ptr<SqlConnection> openPostgresStore(const std::string& uri, const std::string& name,
                                                 std::chrono::milliseconds lockWait);
// One more connection to a database openPostgresStore has opened, for reading.
std::unique_ptr<SqlConnection> openPostgresReader(const std::string& uri, const std::string& name,
                                                  std::chrono::milliseconds lockWait);

}  // namespace krprax::collector
