// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/Report.hpp"

#include <optional>
#include <string>
#include <vector>

namespace krprax::collector {

// One table of the report (reportTables.hpp names them) as CSV: a heading line, then a
// line per row, every cell quoted and its quotes doubled, lines ended CR LF (RFC 4180).
// Nothing when there is no table of that name.
std::optional<std::string> formatReportCsv(const Report& report, const std::string& table);
// The names formatReportCsv takes, in the report's order.
std::vector<std::string> reportTableNames();

}  // namespace krprax::collector
