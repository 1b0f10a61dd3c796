// SPDX-License-Identifier: MIT
#include "runReport.hpp"

#include "ProgramOptions.hpp"
#include "collector/console/formatReport.hpp"
#include "collector/console/formatReportCsv.hpp"
#include "collector/json/reportJson.hpp"
#include "requireDatabase.hpp"

#include "collector/store/CollectorStore.hpp"

#include <iostream>
#include <limits>
#include <stdexcept>

namespace krprax::collector::program {

int runReport(const ProgramOptions& options)
{
    const std::string& path = options.collector.database;
    requireDatabase(path);
    CollectorStore store(path);
    constexpr auto everything = std::numeric_limits<std::size_t>::max() / 2;
    Report report = store.report(options.reportFilter, everything, everything);
    if (!options.reportCsv.empty())
        std::cout << *formatReportCsv(report, options.reportCsv);
    else if (options.reportJson)
        std::cout << reportJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    else
        std::cout << "prax-collector report of " << store.name() << "\n\n" << formatReport(report);
    return exitOk;
}

}  // namespace krprax::collector::program
