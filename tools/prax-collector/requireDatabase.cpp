// SPDX-License-Identifier: MIT
#include "requireDatabase.hpp"

#include "defaultDatabasePath.hpp"

#include "collector/store/openStoreConnections.hpp"

#include <filesystem>
#include <stdexcept>

namespace krprax::collector::program {

void requireDatabase(const std::string& database)
{
    if (database == defaultDatabasePath())
        checkDefaultDatabaseFolder(database);
    if (database != ":memory:" && !isPostgresDatabase(database) && !std::filesystem::exists(database))
        throw std::runtime_error("no database at " + database + " (start the collector with --db " + database +
                                 " first)");
}

}  // namespace krprax::collector::program
