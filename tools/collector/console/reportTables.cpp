// SPDX-License-Identifier: MIT
#include "collector/console/reportTables.hpp"

#include "collector/console/formatNumber.hpp"
#include "collector/records/formatDay.hpp"
#include "collector/records/formatTimestamp.hpp"

#include <algorithm>
#include <chrono>

namespace krprax::collector {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> quantileHeadings = {"count", "min", "p25", "median", "p75", "p95", "p99", "max"};

std::vector<std::string> quantileCells(const Report::Quantiles& q)
{
    return {formatCount(q.count),         formatNumber(q.minimum),       formatNumber(q.lowerQuartile),
            formatNumber(q.median),       formatNumber(q.upperQuartile), formatNumber(q.percentile95),
            formatNumber(q.percentile99), formatNumber(q.maximum)};
}

std::vector<std::size_t> columnsFrom(std::size_t first, std::size_t count)
{
    std::vector<std::size_t> columns;
    for (std::size_t column = first; column < first + count; ++column)
        columns.push_back(column);
    return columns;
}

ReportTable breakdown(const std::string& name, const std::string& title, const std::string& heading,
                      const std::vector<Report::Breakdown>& values)
{
    ReportTable table(name, title, {heading, "sessions"}, {1});
    for (const auto& value : values)
        table.rows.push_back({value.value, formatCount(value.sessions)});
    return table;
}

// Sessions started a day as bars of #, the longest 40 wide.
std::string dayChart(const std::vector<Report::Day>& days)
{
    std::int64_t most = 1;
    for (const auto& day : days)
        most = std::max(most, day.started);
    std::string chart;
    for (const auto& day : days)
        chart += formatDay(day.day) + "  " + std::string(static_cast<std::size_t>(day.started * 40 / most), '#') +
                 (day.started > 0 ? " " : "") + formatCount(day.started) + "\n";
    return chart;
}

}  // namespace

std::vector<ReportTable> reportTables(const Report& report)
{
    std::vector<ReportTable> tables;
    ReportTable span("span", "Time span", {"first received", "last received", "events"}, {2});
    span.whenEmpty = "no events";
    if (report.span.events > 0)
        span.rows.push_back(
            {formatTimestamp(report.span.first), formatTimestamp(report.span.last), formatCount(report.span.events)});
    tables.push_back(std::move(span));

    const auto& sessions = report.sessions;
    ReportTable counts("sessions", "Sessions",
                       {"started", "stopped", "started without a stop", "installations", "machines"},
                       columnsFrom(0, 5));
    counts.rows.push_back({formatCount(sessions.started), formatCount(sessions.stopped),
                           formatCount(sessions.withoutStop), formatCount(report.installations),
                           formatCount(report.machines)});
    tables.push_back(std::move(counts));
    ReportTable durations("durations", "Session durations, start to stop (ms)", quantileHeadings, columnsFrom(0, 8));
    durations.rows.push_back(quantileCells(sessions.durations));
    tables.push_back(std::move(durations));
    ReportTable unstopped("unstopped", "Sessions without a stop (newest first)", {"session key"}, {});
    unstopped.omitWhenEmpty = true;
    for (const auto& key : sessions.withoutStopKeys)
        unstopped.rows.push_back({key});
    tables.push_back(std::move(unstopped));

    ReportTable days("days", "Sessions per day (UTC)", {"day", "started", "stopped", "installations"}, {1, 2, 3});
    for (const auto& day : report.days)
        days.rows.push_back(
            {formatDay(day.day), formatCount(day.started), formatCount(day.stopped), formatCount(day.installations)});
    if (!report.days.empty())
        days.after = "Sessions started per day\n" + dayChart(report.days);
    tables.push_back(std::move(days));

    tables.push_back(breakdown("applications", "Sessions by application", "application", report.applications));
    tables.push_back(breakdown("application-versions", "Sessions by application and version", "application and version",
                               report.applicationVersions));
    tables.push_back(breakdown("versions", "Sessions by version", "version", report.versions));
    tables.push_back(breakdown("systems", "Sessions by operating system", "operating system", report.systems));
    tables.push_back(breakdown("locales", "Sessions by locale", "locale", report.locales));
    tables.push_back(breakdown("products", "Sessions by product", "product", report.products));

    ReportTable functions("functions", "Whitelisted functions by sessions naming them",
                          {"function", "sessions", "installations"}, {1, 2});
    for (const auto& function : report.functions)
        functions.rows.push_back({function.name, formatCount(function.sessions), formatCount(function.installations)});
    tables.push_back(std::move(functions));

    ReportTable phases("phases", "Start-up timing (total, ms) per phase, each under its parent",
                       {"application", "phase"}, columnsFrom(2, 8));
    phases.headings.insert(phases.headings.end(), quantileHeadings.begin(), quantileHeadings.end());
    for (const auto& phase : report.phases) {
        std::vector<std::string> row{phase.application,
                                     std::string(2 * static_cast<std::size_t>(phase.level), ' ') + phase.name};
        for (auto& cell : quantileCells(phase))
            row.push_back(std::move(cell));
        phases.rows.push_back(std::move(row));
    }
    tables.push_back(std::move(phases));

    ReportTable problems(
        "problems", "Errors and warnings by id",
        {"kind", "id", "count", "sessions", "installations", "function", "first seen", "last seen", "last message"},
        {2, 3, 4});
    for (const auto& problem : report.problems)
        problems.rows.push_back({problem.kind, problem.id, formatCount(problem.count), formatCount(problem.sessions),
                                 formatCount(problem.installations), problem.function,
                                 formatTimestamp(problem.firstSeen), formatTimestamp(problem.lastSeen),
                                 problem.lastMessage});
    tables.push_back(std::move(problems));
    return tables;
}

}  // namespace krprax::collector
