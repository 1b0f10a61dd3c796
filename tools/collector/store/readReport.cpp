// SPDX-License-Identifier: MIT
#include "collector/store/readReport.hpp"

#include "collector/store/reportQueries.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace krprax::collector {
namespace {

namespace queries = reportQueries;

// Runs a query over the picked events, the filter bound, the limit as $6 where it asks
// for one, and visits its rows.
void runReportQuery(SqlConnection& connection, const Report::Filter& filter, const std::string& rest,
                    const std::function<void(const SqlRow&)>& visit, std::int64_t limit = 0)
{
    // A filter field that is not set becomes SQL NULL, which the IS NULL tests in the picked CTE
    // let through, so that condition drops out.
    auto orNull = [](const auto& value) { return value ? SqlValue(*value) : SqlValue(nullptr); };
    const std::string sql = std::string(queries::picked) + rest;
    const SqlValue since = orNull(filter.since), until = orNull(filter.until);
    const SqlValue version = filter.version ? SqlValue(std::string_view(*filter.version)) : SqlValue(nullptr);
    const SqlValue installation =
        filter.installation ? SqlValue(std::string_view(*filter.installation)) : SqlValue(nullptr);
    const SqlValue application =
        filter.application ? SqlValue(std::string_view(*filter.application)) : SqlValue(nullptr);
    // A visitor that returns false ends the reading, so this wrapper always returns true: the
    // report needs every row of each query.
    auto each = [&](const SqlRow& row) {
        visit(row);
        return true;
    };
    // The values must match the parameters the SQL names: only a query ending in LIMIT $6 takes a
    // sixth, the others stop at $5 and leave the limit at 0.
    if (limit > 0)
        connection.run(sql, {since, until, version, installation, application, limit}, each);
    else
        connection.run(sql, {since, until, version, installation, application}, each);
}

// Seven quantile columns from `first`, after the count.
Report::Quantiles quantilesAt(const SqlRow& row, int first)
{
    // Reads eight columns in the order KRPRAX_REPORT_QUANTILES selects them, so the two must
    // change together. Ranks are whole numbers: with n = 10 the lower quartile is the value at
    // rank 3, as 3 * 4 >= 10 while 2 * 4 is not.
    Report::Quantiles q;
    q.count = row.integer(first);
    q.minimum = row.real(first + 1);
    q.lowerQuartile = row.real(first + 2);
    q.median = row.real(first + 3);
    q.upperQuartile = row.real(first + 4);
    q.percentile95 = row.real(first + 5);
    q.percentile99 = row.real(first + 6);
    q.maximum = row.real(first + 7);
    return q;
}

std::vector<Report::Breakdown> breakdownOf(SqlConnection& connection, const Report::Filter& filter,
                                           const std::string& query)
{
    std::vector<Report::Breakdown> rows;
    runReportQuery(connection, filter, query, [&](const SqlRow& row) {
        rows.push_back({row.text(0), row.integer(1)});
    });
    return rows;
}

// Roots (phases with no shallower phase in their timing) in the order they first came,
// each followed by its children, depth first; a phase is only ever shown under the parent
// its own timing gave it. A phase whose parent is not among them follows at the end, as a
// root.
std::vector<Report::Phase> inHierarchy(std::vector<std::pair<std::int64_t, Report::Phase>> found)
{
    // Position decides first; depth puts an outer phase before an inner one that began at the same
    // position, and the name settles what is left.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.depth, a.second.name) < std::tie(b.first, b.second.depth, b.second.name);
    });
    std::vector<Report::Phase> ordered;
    // Marks what has been output, so no phase appears twice and the recursion ends.
    std::vector<bool> placed(found.size(), false);
    std::function<void(std::size_t, std::int64_t)> place = [&](std::size_t at, std::int64_t level) {
        placed[at] = true;
        ordered.push_back(found[at].second);
        ordered.back().level = level;
        // Refers into found, which keeps its size here; a reference into ordered could dangle once
        // the recursion appends to it.
        const Report::Phase& parent = found[at].second;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& phase = found[i].second;
            // A name can recur at several depths and in several applications, so the name alone
            // does not identify the parent. The level counts steps in this tree, not the recorded
            // depth: a child at depth 3 under a root at depth 1 gets level 1.
            if (!placed[i] && phase.parent == parent.name && phase.depth > parent.depth &&
                phase.application == parent.application)
                place(i, level + 1);
        }
    };
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!placed[i] && found[i].second.parent.empty())
            place(i, 0);
    // Only phases that name a parent but were not reached from a root are left; each still takes
    // its own unplaced children along.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!placed[i])
            place(i, 0);
    return ordered;
}

}  // namespace

Report readReport(SqlConnection& connection, const Report::Filter& filter, std::size_t functionLimit,
                  std::size_t problemLimit)
{
    Report report;
    runReportQuery(connection, filter, queries::span, [&](const SqlRow& row) {
        report.span = {row.integer(0), row.integer(1), row.integer(2)};
    });
    // sessionBounds starts with a comma because it continues the WITH list that picked opens, so
    // it must come before the SELECT. Sessions with a stop but no start count nowhere: 5 started,
    // 3 of them stopped, gives 5, 3 and 2.
    runReportQuery(connection, filter, std::string(queries::sessionBounds) + queries::sessionCounts,
                   [&](const SqlRow& row) {
                       report.sessions.started = row.integer(0);
                       report.sessions.stopped = row.integer(1);
                       report.sessions.withoutStop = row.integer(2);
                   });
    // The query returns at most 20 keys, newest session first, so this list can be shorter than
    // withoutStop.
    runReportQuery(connection, filter, std::string(queries::sessionBounds) + queries::unstoppedSessions,
                   [&](const SqlRow& row) { report.sessions.withoutStopKeys.push_back(row.text(0)); });
    // Durations are in milliseconds. A session whose stop precedes its start is left out, so their
    // count can be below sessions.stopped.
    runReportQuery(connection, filter, std::string(queries::sessionBounds) + queries::sessionDurations,
                   [&](const SqlRow& row) { report.sessions.durations = quantilesAt(row, 0); });
    runReportQuery(connection, filter, queries::senders, [&](const SqlRow& row) {
        report.installations = row.integer(0);
        report.machines = row.integer(1);
    });
    // The first column is a day number, not a time: 172800000001 microseconds falls in day 2. A
    // day without picked events has no row.
    runReportQuery(connection, filter, queries::days, [&](const SqlRow& row) {
        report.days.push_back({row.integer(0), row.integer(1), row.integer(2), row.integer(3)});
    });
    // The column name becomes part of the SQL text, so it must be a fixed name, not input. A
    // session with two values of a column counts under both.
    report.versions = breakdownOf(connection, filter, queries::breakdown("version"));
    report.systems = breakdownOf(connection, filter, queries::breakdown("os"));
    report.locales = breakdownOf(connection, filter, queries::breakdown("locale"));
    report.products = breakdownOf(connection, filter, queries::products);
    report.applications = breakdownOf(connection, filter, queries::breakdown("application"));
    report.applicationVersions = breakdownOf(connection, filter, queries::applicationVersions);

    runReportQuery(
        connection, filter, queries::functions,
        [&](const SqlRow& row) {
            report.functions.push_back({row.text(0), row.integer(1), row.integer(2)});
        },
        static_cast<std::int64_t>(functionLimit));

    std::vector<std::pair<std::int64_t, Report::Phase>> phases;
    runReportQuery(connection, filter, queries::phases, [&](const SqlRow& row) {
        Report::Phase phase;
        // Fills only the Quantiles base of the phase, from columns 4 to 11; that is why the
        // application comes from column 12.
        static_cast<Report::Quantiles&>(phase) = quantilesAt(row, 4);
        phase.parent = row.text(0);
        phase.name = row.text(1);
        phase.depth = row.integer(2);
        phase.application = row.text(12);
        phases.emplace_back(row.integer(3), std::move(phase));
    });
    report.phases = inHierarchy(std::move(phases));

    runReportQuery(
        connection, filter, queries::problems,
        [&](const SqlRow& row) {
            // The columns are read out of order to suit the fields of the problem: function_name
            // (8) comes before first_seen and last_seen (5, 6), and message (7) is last. Swapped
            // integers would still compile.
            report.problems.push_back({row.text(0), row.text(1), row.integer(2), row.integer(3), row.integer(4),
                                       row.text(8), row.integer(5), row.integer(6), row.text(7)});
        },
        static_cast<std::int64_t>(problemLimit));
    return report;
}

}  // namespace krprax::collector
