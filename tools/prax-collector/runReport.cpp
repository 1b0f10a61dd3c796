// SPDX-License-Identifier: MIT
#include "runReport.hpp"

#include "ProgramOptions.hpp"
#include "collector/console/formatReport.hpp"
#include "collector/json/reportJson.hpp"
#include "defaultDatabasePath.hpp"

#include "collector/store/CollectorStore.hpp"
#include "collector/store/openStoreConnections.hpp"

#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace krprax::collector::program {

// The path is checked before the store is opened, and printing starts only once the report has
// been read, so a failure in either step throws before this function writes to stdout.
int runReport(const ProgramOptions& options)
{
    const std::string& path = options.collector.database;
    if (path == defaultDatabasePath())
        checkDefaultDatabaseFolder(path);
    if (path == defaultDatabasePath())
        checkDefaultDatabaseFolder(path);
    // Opening would create an empty database, and an empty report would hide the typo.
    if (path != ":memory:" && !isPostgresDatabase(path) && !std::filesystem::exists(path))
        throw std::runtime_error("no database at " + path + " (start the collector with --db " + path + " first)");
    CollectorStore store(path);
    // Half of the size_t range, 2^63 - 1 at 64 bits, so even the sum of the two values cannot
    // wrap.
    constexpr auto everything = std::numeric_limits<std::size_t>::max() / 2;
    Report report = store.report(options.reportFilter, everything, everything);
    // The JSON form has no heading, which keeps stdout one parseable document; the replace handler
    // turns invalid UTF-8 into U+FFFD where dump would otherwise throw.
    if (options.reportJson)
        std::cout << reportJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    else
        std::cout << "prax-collector report of " << store.name() << "\n\n" << formatReport(report);
    return exitOk;
}

}  // namespace krprax::collector::program
