// SPDX-License-Identifier: MIT
#include "collector/console/formatReport.hpp"

#include "collector/console/formatTable.hpp"
#include "collector/console/reportTables.hpp"

namespace krprax::collector {

std::string formatReport(const Report& report)
{
    std::string text;
    for (const auto& table : reportTables(report)) {
        if (table.rows.empty() && table.omitWhenEmpty)
            continue;
        text += table.title + "\n";
        if (table.rows.empty() && !table.whenEmpty.empty())
            text += table.whenEmpty + "\n";
        else
            text += formatTable(table.headings, table.rows, table.rightAligned);
        if (!table.after.empty())
            text += "\n" + table.after;
        text += "\n";
    }
    return text;
}

}  // namespace krprax::collector
