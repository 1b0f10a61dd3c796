// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/Report.hpp"

#include <string>
#include <utility>
#include <vector>

namespace krprax::collector {

// One question of the report as a table, as the text report prints it and its CSV gives it.
struct ReportTable {
    ReportTable(std::string name, std::string title, std::vector<std::string> headings,
                std::vector<std::size_t> rightAligned)
        : name(std::move(name)), title(std::move(title)), headings(std::move(headings)),
          rightAligned(std::move(rightAligned))
    {
    }
    std::string name;   // for "report --csv NAME"
    std::string title;  // the text report's heading
    std::vector<std::string> headings;
    std::vector<std::size_t> rightAligned;
    std::vector<std::vector<std::string>> rows;  // numbers formatted as formatNumber.hpp says
    std::string whenEmpty;                       // printed instead of a table without rows; empty: the table
    bool omitWhenEmpty = false;
    std::string after;  // printed below the table (a chart)
};

// Every table of the report, in the order the text report prints them.
std::vector<ReportTable> reportTables(const Report& report);

}  // namespace krprax::collector
