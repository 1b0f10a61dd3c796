// SPDX-License-Identifier: MIT
#include "collector/console/formatReport.hpp"

#include "collector/console/formatTable.hpp"

#include <cstdio>

namespace krprax::collector {
namespace {

std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string section(const std::string& title, const std::string& table)
{
    return title + "\n" + table + "\n";
}

}  // namespace

std::string formatReport(const Report& report)
{
    const auto& sessions = report.sessions;
    std::string text =
        section("Sessions", formatTable({"started", "stopped", "started without a stop"},
                                        {{std::to_string(sessions.started), std::to_string(sessions.stopped),
                                          std::to_string(sessions.withoutStop)}},
                                        {0, 1, 2}));
    if (!sessions.withoutStopKeys.empty()) {
        std::vector<std::vector<std::string>> keys;
        for (const auto& key : sessions.withoutStopKeys)
            keys.push_back({key});
        text += section("Sessions without a stop (newest first)", formatTable({"session key"}, keys));
    }

    std::vector<std::vector<std::string>> functions;
    for (const auto& function : report.functions)
        functions.push_back({function.name, std::to_string(function.sessions)});
    text +=
        section("Whitelisted functions by sessions naming them", formatTable({"function", "sessions"}, functions, {1}));

    std::vector<std::vector<std::string>> phases;
    for (const auto& phase : report.phases)
        phases.push_back({phase.name, std::to_string(phase.count), decimal(phase.median), decimal(phase.percentile95)});
    text += section("Start-up timing (total) per phase",
                    formatTable({"phase", "count", "median", "95th percentile"}, phases, {1, 2, 3}));

    std::vector<std::vector<std::string>> problems;
    for (const auto& problem : report.problems)
        problems.push_back({problem.kind, problem.id, std::to_string(problem.count), problem.lastMessage});
    text += section("Errors and warnings by id", formatTable({"kind", "id", "count", "last message"}, problems, {2}));
    return text;
}

}  // namespace krprax::collector
