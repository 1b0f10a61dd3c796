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

// A query over the picked events, the filter bound, the limit as $5 where it asks for one.
class ReportQuery {
public:
    ReportQuery(SqliteDatabase& database, const Report::Filter& filter, const std::string& rest, std::int64_t limit = 0)
        : statement_(database.prepare(std::string(queries::picked) + rest))
    {
        if (filter.since)
            statement_.bind(1, *filter.since);
        if (filter.until)
            statement_.bind(2, *filter.until);
        if (filter.version)
            statement_.bind(3, *filter.version);
        if (filter.installation)
            statement_.bind(4, *filter.installation);
        if (limit > 0)
            statement_.bind(5, limit);
    }
    bool step() { return statement_.step(); }
    const SqliteStatement& row() const { return statement_; }

private:
    SqliteStatement statement_;
};

// Seven quantile columns from `first`, after the count.
Report::Quantiles quantilesAt(const SqliteStatement& row, int first)
{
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

std::vector<Report::Breakdown> breakdownOf(ReportQuery query)
{
    std::vector<Report::Breakdown> rows;
    while (query.step())
        rows.push_back({query.row().text(0), query.row().integer(1)});
    return rows;
}

// Roots in the order they first came, each followed by its children, depth first. A phase
// whose parent is not among them follows at the end, as a root would.
std::vector<Report::Phase> inHierarchy(std::vector<std::pair<std::int64_t, Report::Phase>> found)
{
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.depth, a.second.name) < std::tie(b.first, b.second.depth, b.second.name);
    });
    std::vector<Report::Phase> ordered;
    std::vector<bool> placed(found.size(), false);
    std::function<void(const std::string&, std::int64_t)> placeChildren = [&](const std::string& parent,
                                                                              std::int64_t depth) {
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& phase = found[i].second;
            if (placed[i] || phase.depth != depth || phase.parent != parent)
                continue;
            placed[i] = true;
            ordered.push_back(phase);
            placeChildren(phase.name, depth + 1);
        }
    };
    placeChildren("", 0);
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!placed[i]) {
            placed[i] = true;
            ordered.push_back(found[i].second);
            placeChildren(found[i].second.name, found[i].second.depth + 1);
        }
    return ordered;
}

}  // namespace

Report readReport(SqliteDatabase& database, const Report::Filter& filter, std::size_t functionLimit,
                  std::size_t problemLimit)
{
    Report report;
    {
        ReportQuery span(database, filter, queries::span);
        span.step();
        report.span = {span.row().integer(0), span.row().integer(1), span.row().integer(2)};
    }
    {
        ReportQuery counts(database, filter, std::string(queries::sessionBounds) + queries::sessionCounts);
        counts.step();
        report.sessions.started = counts.row().integer(0);
        report.sessions.stopped = counts.row().integer(1);
        report.sessions.withoutStop = counts.row().integer(2);
        ReportQuery unstopped(database, filter, std::string(queries::sessionBounds) + queries::unstoppedSessions);
        while (unstopped.step())
            report.sessions.withoutStopKeys.push_back(unstopped.row().text(0));
        ReportQuery durations(database, filter, std::string(queries::sessionBounds) + queries::sessionDurations);
        if (durations.step())
            report.sessions.durations = quantilesAt(durations.row(), 0);
    }
    {
        ReportQuery senders(database, filter, queries::senders);
        senders.step();
        report.installations = senders.row().integer(0);
        report.machines = senders.row().integer(1);
    }
    report.versions = breakdownOf(ReportQuery(database, filter, queries::breakdown("version")));
    report.systems = breakdownOf(ReportQuery(database, filter, queries::breakdown("os")));
    report.locales = breakdownOf(ReportQuery(database, filter, queries::breakdown("locale")));
    report.products = breakdownOf(ReportQuery(database, filter, queries::products));

    ReportQuery functions(database, filter, queries::functions, static_cast<std::int64_t>(functionLimit));
    while (functions.step())
        report.functions.push_back({functions.row().text(0), functions.row().integer(1), functions.row().integer(2)});

    std::vector<std::pair<std::int64_t, Report::Phase>> phases;
    ReportQuery phaseRows(database, filter, queries::phases);
    while (phaseRows.step()) {
        const SqliteStatement& row = phaseRows.row();
        Report::Phase phase;
        static_cast<Report::Quantiles&>(phase) = quantilesAt(row, 4);
        phase.parent = row.text(0);
        phase.name = row.text(1);
        phase.depth = row.integer(2);
        phases.emplace_back(row.integer(3), std::move(phase));
    }
    report.phases = inHierarchy(std::move(phases));

    ReportQuery problems(database, filter, queries::problems, static_cast<std::int64_t>(problemLimit));
    while (problems.step()) {
        const SqliteStatement& row = problems.row();
        report.problems.push_back({row.text(0), row.text(1), row.integer(2), row.integer(3), row.integer(4),
                                   row.text(8), row.integer(5), row.integer(6), row.text(7)});
    }
    return report;
}

}  // namespace krprax::collector
