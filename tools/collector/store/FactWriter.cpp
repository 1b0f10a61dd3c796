// SPDX-License-Identifier: MIT
#include "collector/store/FactWriter.hpp"

namespace krprax::collector {

FactWriter::FactWriter(SqliteDatabase& database)
    : timing_(database.prepare(
          "INSERT INTO timings (event_id, phase, total, item, gap, depth) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")),
      function_(database.prepare("INSERT INTO functions (event_id, session_key, name) VALUES (?1, ?2, ?3)")),
      problem_(database.prepare("INSERT INTO problems (event_id, kind, problem_id, message) VALUES (?1, ?2, ?3, ?4)"))
{
}

void FactWriter::write(std::int64_t eventId, const std::string& sessionKey, const PayloadFacts& facts)
{
    for (const auto& timing : facts.timings) {
        timing_.reset();
        timing_.bind(1, eventId).bind(2, timing.phase).bind(3, timing.total).bind(4, timing.item);
        timing_.bind(5, timing.gap).bind(6, timing.depth).step();
    }
    for (const auto& name : facts.functions) {
        function_.reset();
        function_.bind(1, eventId).bind(2, sessionKey).bind(3, name).step();
    }
    if (facts.problem) {
        problem_.reset();
        problem_.bind(1, eventId).bind(2, facts.problem->kind).bind(3, facts.problem->id);
        problem_.bind(4, facts.problem->message).step();
    }
}

}  // namespace krprax::collector
