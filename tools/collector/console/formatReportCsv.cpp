// SPDX-License-Identifier: MIT
#include "collector/console/formatReportCsv.hpp"

#include "collector/console/reportTables.hpp"

#include <cctype>

namespace krprax::collector {
namespace {

std::string csvLine(const std::vector<std::string>& cells)
{
    std::string line;
    for (const auto& cell : cells) {
        if (!line.empty())
            line += ',';
        line += '"';
        // A sender's text a spreadsheet would run as a formula is kept as text.
        if (!cell.empty() &&
            (cell[0] == '=' || cell[0] == '+' || cell[0] == '@' ||
             (cell[0] == '-' && (cell.size() == 1 || !std::isdigit(static_cast<unsigned char>(cell[1]))))))
            line += '\'';
        for (char c : cell)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

}  // namespace

std::optional<std::string> formatReportCsv(const Report& report, const std::string& name)
{
    for (const auto& table : reportTables(report)) {
        if (table.name != name)
            continue;
        std::string csv = csvLine(table.headings);
        for (const auto& row : table.rows)
            csv += csvLine(row);
        return csv;
    }
    return std::nullopt;
}

std::vector<std::string> reportTableNames()
{
    std::vector<std::string> names;
    for (const auto& table : reportTables(Report{}))
        names.push_back(table.name);
    return names;
}

}  // namespace krprax::collector
