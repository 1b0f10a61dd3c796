// SPDX-License-Identifier: MIT
#include "collector/json/reportJson.hpp"

namespace krprax::collector {

nlohmann::json reportJson(const Report& report)
{
    nlohmann::json json = {{"sessions",
                            {{"started", report.sessions.started},
                             {"stopped", report.sessions.stopped},
                             {"withoutStop", report.sessions.withoutStop},
                             {"withoutStopKeys", report.sessions.withoutStopKeys}}},
                           {"functions", nlohmann::json::array()},
                           {"phases", nlohmann::json::array()},
                           {"problems", nlohmann::json::array()}};
    for (const auto& function : report.functions)
        json["functions"].push_back({{"name", function.name}, {"sessions", function.sessions}});
    for (const auto& phase : report.phases)
        json["phases"].push_back({{"name", phase.name},
                                  {"count", phase.count},
                                  {"minimum", phase.minimum},
                                  {"lowerQuartile", phase.lowerQuartile},
                                  {"median", phase.median},
                                  {"upperQuartile", phase.upperQuartile},
                                  {"percentile95", phase.percentile95},
                                  {"maximum", phase.maximum}});
    for (const auto& problem : report.problems)
        json["problems"].push_back({{"kind", problem.kind},
                                    {"id", problem.id},
                                    {"count", problem.count},
                                    {"lastMessage", problem.lastMessage}});
    return json;
}

}  // namespace krprax::collector
