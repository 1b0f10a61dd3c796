// SPDX-License-Identifier: MIT
#include "collector/store/FactWriter.hpp"

namespace krprax::collector {
namespace {

const std::string insertEvent = "INSERT INTO event_facts (event_id, received_at, session_key, event_key, installation,"
                                " machine_hash, version, os, locale) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
const std::string insertProduct = "INSERT INTO products (event_id, name) VALUES ($1, $2)";
const std::string insertTiming = "INSERT INTO timings (event_id, position, parent, phase, total, item, gap, depth)"
                                 " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
const std::string insertFunction = "INSERT INTO functions (event_id, session_key, name) VALUES ($1, $2, $3)";
const std::string insertProblem = "INSERT INTO problems (event_id, kind, problem_id, message, function_name)"
                                  " VALUES ($1, $2, $3, $4, $5)";

}  // namespace

void FactWriter::write(std::int64_t eventId, std::int64_t receivedAt, const std::string& sessionKey,
                       const std::string& eventKey, const PayloadFacts& facts)
{
    connection_.run(insertEvent, {eventId, receivedAt, sessionKey, eventKey, facts.installation, facts.machineHash,
                                  facts.version, facts.system, facts.locale});
    for (const auto& product : facts.products)
        connection_.run(insertProduct, {eventId, product});
    std::int64_t position = 0;
    for (const auto& timing : facts.timings)
        connection_.run(insertTiming, {eventId, position++, timing.parent, timing.phase, timing.total, timing.item,
                                       timing.gap, timing.depth});
    for (const auto& name : facts.functions)
        connection_.run(insertFunction, {eventId, sessionKey, name});
    if (facts.problem)
        connection_.run(insertProblem, {eventId, facts.problem->kind, facts.problem->id, facts.problem->message,
                                        facts.problem->function});
}

}  // namespace krprax::collector
