// SPDX-License-Identifier: MIT
#include "collector/store/FactWriter.hpp"

namespace krprax::collector {

FactWriter::FactWriter(SqliteDatabase& database)
    : event_(database.prepare("INSERT INTO event_facts (event_id, received_at, session_key, event_key, installation,"
                              " machine_hash, version, os, locale) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")),
      product_(database.prepare("INSERT INTO products (event_id, name) VALUES (?1, ?2)")),
      timing_(database.prepare("INSERT INTO timings (event_id, position, parent, phase, total, item, gap, depth)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")),
      function_(database.prepare("INSERT INTO functions (event_id, session_key, name) VALUES (?1, ?2, ?3)")),
      problem_(database.prepare("INSERT INTO problems (event_id, kind, problem_id, message, function_name)"
                                " VALUES (?1, ?2, ?3, ?4, ?5)"))
{
}

void FactWriter::write(std::int64_t eventId, std::int64_t receivedAt, const std::string& sessionKey,
                       const std::string& eventKey, const PayloadFacts& facts)
{
    // Texts are bound without a copy: the caller's outlive each step.
    event_.reset();
    event_.bind(1, eventId)
        .bind(2, receivedAt)
        .bindBorrowed(3, sessionKey)
        .bindBorrowed(4, eventKey)
        .bindBorrowed(5, facts.installation);
    event_.bindBorrowed(6, facts.machineHash)
        .bindBorrowed(7, facts.version)
        .bindBorrowed(8, facts.system)
        .bindBorrowed(9, facts.locale)
        .step();
    for (const auto& product : facts.products) {
        product_.reset();
        product_.bind(1, eventId).bindBorrowed(2, product).step();
    }
    std::int64_t position = 0;
    for (const auto& timing : facts.timings) {
        timing_.reset();
        timing_.bind(1, eventId).bind(2, position++).bindBorrowed(3, timing.parent).bindBorrowed(4, timing.phase);
        timing_.bind(5, timing.total).bind(6, timing.item).bind(7, timing.gap).bind(8, timing.depth).step();
    }
    for (const auto& name : facts.functions) {
        function_.reset();
        function_.bind(1, eventId).bindBorrowed(2, sessionKey).bindBorrowed(3, name).step();
    }
    if (facts.problem) {
        problem_.reset();
        problem_.bind(1, eventId).bindBorrowed(2, facts.problem->kind).bindBorrowed(3, facts.problem->id);
        problem_.bindBorrowed(4, facts.problem->message).bindBorrowed(5, facts.problem->function).step();
    }
}

}  // namespace krprax::collector
