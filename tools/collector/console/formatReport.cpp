// SPDX-License-Identifier: MIT
#include "collector/console/formatReport.hpp"

#include "collector/console/formatTable.hpp"
#include "collector/records/formatTimestamp.hpp"

#include <chrono>
#include <cstdio>

namespace krprax::collector {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Turns a finished Report into text, section by section in a fixed order. Each part of the report
// becomes rows of strings, formatTable() lays them out, and section() adds the title and spacing.
// Numeric columns are named by index for right alignment, so a change to a table's headings must
// be matched in its rows and its index list. Numbers here get six significant digits: 12.5 stays
// "12.5", 1234567 becomes "1.23457e+06".
std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string timeOf(std::int64_t micros)
{
    using namespace std::chrono;
    // The clock's tick differs between standard libraries, so the microseconds are cast to it
    // explicitly.
    return formatTimestamp(system_clock::time_point(duration_cast<system_clock::duration>(microseconds(micros))));
}

std::string section(const std::string& title, const std::string& table)
{
    // The table already ends its last line, so the extra line feed leaves a blank line between
    // sections.
    return title + "\n" + table + "\n";
}

// Same order and number as the cells of quantileCells(); the callers' columnsFrom(..., 8) counts
// on these eight.
const std::vector<std::string> quantileHeadings = {"count", "min", "p25", "median", "p75", "p95", "p99", "max"};

std::vector<std::string> quantileCells(const Report::Quantiles& q)
{
    return {std::to_string(q.count),  decimal(q.minimum),      decimal(q.lowerQuartile), decimal(q.median),
            decimal(q.upperQuartile), decimal(q.percentile95), decimal(q.percentile99),  decimal(q.maximum)};
}

std::vector<std::size_t> columnsFrom(std::size_t first, std::size_t count)
{
    // Gives consecutive indices: first 1 and count 8 yield 1 to 8, which skips a leading name
    // column.
    std::vector<std::size_t> columns;
    for (std::size_t column = first; column < first + count; ++column)
        columns.push_back(column);
    return columns;
}

std::string breakdown(const std::string& title, const std::string& heading,
                      const std::vector<Report::Breakdown>& values)
{
    Rows rows;
    for (const auto& value : values)
        rows.push_back({value.value, std::to_string(value.sessions)});
    // Column 1, the session count, is aligned right. With no values the headings and rule are
    // still printed.
    return section(title, formatTable({heading, "sessions"}, rows, {1}));
}

}  // namespace

std::string formatReport(const Report& report)
{
    std::string text;
    // Without events there is no first or last time to show, so a plain line stands in for the
    // table, with the same blank line after it.
    if (report.span.events > 0)
        text += section("Time span", formatTable({"first received", "last received", "events"},
                                                 {{timeOf(report.span.first), timeOf(report.span.last),
                                                   std::to_string(report.span.events)}},
                                                 {2}));
    else
        text += "Time span\nno events\n\n";
    const auto& sessions = report.sessions;
    text +=
        section("Sessions", formatTable({"started", "stopped", "started without a stop", "installations", "machines"},
                                        {{std::to_string(sessions.started), std::to_string(sessions.stopped),
                                          std::to_string(sessions.withoutStop), std::to_string(report.installations),
                                          std::to_string(report.machines)}},
                                        columnsFrom(0, 5)));
    text += section("Session durations, start to stop (ms)",
                    formatTable(quantileHeadings, {quantileCells(sessions.durations)}, columnsFrom(0, 8)));
    // Left out entirely when there are no such keys, unlike the other tables, which then show
    // their headings alone.
    if (!sessions.withoutStopKeys.empty()) {
        Rows keys;
        for (const auto& key : sessions.withoutStopKeys)
            keys.push_back({key});
        text += section("Sessions without a stop (newest first)", formatTable({"session key"}, keys));
    }
    text += breakdown("Sessions by version", "version", report.versions);
    text += breakdown("Sessions by operating system", "operating system", report.systems);
    text += breakdown("Sessions by locale", "locale", report.locales);
    text += breakdown("Sessions by product", "product", report.products);

    Rows functions;
    for (const auto& function : report.functions)
        functions.push_back({function.name, std::to_string(function.sessions), std::to_string(function.installations)});
    text += section("Whitelisted functions by sessions naming them",
                    formatTable({"function", "sessions", "installations"}, functions, {1, 2}));

    Rows phases;
    for (const auto& phase : report.phases) {
        // Two spaces per level: depth 2 indents the name by four. A negative depth is raised to 0
        // before the cast, since as an unsigned size it would ask for an enormous string.
        std::vector<std::string> row{
            std::string(2 * static_cast<std::size_t>(std::max<std::int64_t>(phase.depth, 0)), ' ') + phase.name};
        for (auto& cell : quantileCells(phase))
            row.push_back(std::move(cell));
        phases.push_back(std::move(row));
    }
    std::vector<std::string> phaseHeadings{"phase"};
    // The phase name takes column 0, which moves the quantile columns to 1 through 8.
    phaseHeadings.insert(phaseHeadings.end(), quantileHeadings.begin(), quantileHeadings.end());
    text += section("Start-up timing (total, ms) per phase, each under its parent",
                    formatTable(phaseHeadings, phases, columnsFrom(1, 8)));

    Rows problems;
    // The order follows the headings below; columns 2, 3 and 4 are the counts aligned right. The
    // message comes last, where its padding is trimmed from the line.
    for (const auto& problem : report.problems)
        problems.push_back({problem.kind, problem.id, std::to_string(problem.count), std::to_string(problem.sessions),
                            std::to_string(problem.installations), problem.function, timeOf(problem.firstSeen),
                            timeOf(problem.lastSeen), problem.lastMessage});
    text += section("Errors and warnings by id", formatTable({"kind", "id", "count", "sessions", "installations",
                                                              "function", "first seen", "last seen", "last message"},
                                                             problems, {2, 3, 4}));
    return text;
}

}  // namespace krprax::collector
