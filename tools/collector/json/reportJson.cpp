// SPDX-License-Identifier: MIT
#include "collector/json/reportJson.hpp"

#include "collector/records/formatDay.hpp"
#include "collector/records/formatTimestamp.hpp"

#include <chrono>

namespace krprax::collector {
namespace {

// Turns a finished Report into the JSON object the view draws, adding names, units and text dates
// but computing no figures. reportJson builds the fixed part in one literal, with breakdownJson
// filling the simple value lists, and then appends days, functions, phases and problems in the
// order the report holds them. This helper writes its keys straight into the object it is given,
// so durations get an object of their own while a phase carries its quantiles next to its name.
void addQuantiles(nlohmann::json& json, const Report::Quantiles& q)
{
    json["count"] = q.count;
    json["minimum"] = q.minimum;
    json["lowerQuartile"] = q.lowerQuartile;
    json["median"] = q.median;
    json["upperQuartile"] = q.upperQuartile;
    json["percentile95"] = q.percentile95;
    json["percentile99"] = q.percentile99;
    json["maximum"] = q.maximum;
    json["unit"] = "ms";
}

nlohmann::json breakdownJson(const std::vector<Report::Breakdown>& values)
{
    // Starts as an array, so an empty list gives [] and not null.
    nlohmann::json json = nlohmann::json::array();
    for (const auto& value : values)
        json.push_back({{"value", value.value}, {"sessions", value.sessions}});
    return json;
}

}  // namespace

nlohmann::json reportJson(const Report& report)
{
    // Filled before the literal below, which takes it as a finished value.
    nlohmann::json durations = nlohmann::json::object();
    addQuantiles(durations, report.sessions.durations);
    nlohmann::json json = {
        {"span",
         {{"events", report.span.events},
          {"first", report.span.events ? formatTimestamp(report.span.first) : ""},
          {"last", report.span.events ? formatTimestamp(report.span.last) : ""}}},
        {"sessions",
         {{"started", report.sessions.started},
          {"stopped", report.sessions.stopped},
          {"withoutStop", report.sessions.withoutStop},
          {"withoutStopKeys", report.sessions.withoutStopKeys},
          {"durations", durations}}},
        {"days", nlohmann::json::array()},
        {"installations", report.installations},
        {"machines", report.machines},
        {"versions", breakdownJson(report.versions)},
        {"systems", breakdownJson(report.systems)},
        {"locales", breakdownJson(report.locales)},
        {"products", breakdownJson(report.products)},
        {"applications", breakdownJson(report.applications)},
        {"applicationVersions", breakdownJson(report.applicationVersions)},
        {"functions", nlohmann::json::array()},
        {"phases", nlohmann::json::array()},
        {"problems", nlohmann::json::array()},
    };
    // The day is a count from 1970-01-01 in the report and a date here: 1 becomes "1970-01-02".
    for (const auto& day : report.days)
        json["days"].push_back({{"day", formatDay(day.day)},
                                {"started", day.started},
                                {"stopped", day.stopped},
                                {"installations", day.installations}});
    for (const auto& function : report.functions)
        json["functions"].push_back(
            {{"name", function.name}, {"sessions", function.sessions}, {"installations", function.installations}});
    // Each entry takes its identifying fields first, then the quantiles on the same level, so the
    // names written by addQuantiles must stay distinct from these five.
    for (const auto& phase : report.phases) {
        nlohmann::json entry = {{"application", phase.application},
                                {"name", phase.name},
                                {"parent", phase.parent},
                                {"depth", phase.depth},
                                {"level", phase.level}};
        addQuantiles(entry, phase);
        json["phases"].push_back(std::move(entry));
    }
    // Both times are microseconds since the epoch and come out as UTC text.
    for (const auto& problem : report.problems)
        json["problems"].push_back({{"kind", problem.kind},
                                    {"id", problem.id},
                                    {"count", problem.count},
                                    {"sessions", problem.sessions},
                                    {"installations", problem.installations},
                                    {"function", problem.function},
                                    {"firstSeen", formatTimestamp(problem.firstSeen)},
                                    {"lastSeen", formatTimestamp(problem.lastSeen)},
                                    {"lastMessage", problem.lastMessage}});
    return json;
}

}  // namespace krprax::collector
