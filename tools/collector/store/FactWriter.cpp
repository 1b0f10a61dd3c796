// SPDX-License-Identifier: MIT
#include "collector/store/FactWriter.hpp"

#include <initializer_list>

namespace krprax::collector {

// Spreads the facts of an event over five report tables, one RowInserter each, so rows of several
// events share a statement. The number that ends each inserter is its column count and must match
// both the column list in its text and the values write() passes. Rows may go out during write()
// once a statement's worth is gathered; flush() sends the rest.
FactWriter::FactWriter(SqlConnection& connection)
    : events_(connection,
              "INSERT INTO event_facts (event_id, received_at, session_key, event_key, installation, machine_hash,"
              " version, os, locale, application)",
              10),
      products_(connection, "INSERT INTO products (event_id, name)", 2),
      timings_(connection, "INSERT INTO timings (event_id, position, parent, phase, total, item, gap, depth)", 8),
      functions_(connection, "INSERT INTO functions (event_id, session_key, name)", 3),
      problems_(connection, "INSERT INTO problems (event_id, kind, problem_id, message, function_name)", 5)
{
}

void FactWriter::write(std::int64_t eventId, std::int64_t receivedAt, const std::string& sessionKey,
                       const std::string& eventKey, const PayloadFacts& facts)
{
    events_.add({eventId, receivedAt, sessionKey, eventKey, facts.installation, facts.machineHash, facts.version,
                 facts.system, facts.locale, facts.application});
    for (const auto& product : facts.products)
        products_.add({eventId, product});
    // Restarts at 0 for each event, so three timings are stored as 0, 1 and 2 and their order can
    // be read back.
    std::int64_t position = 0;
    for (const auto& timing : facts.timings)
        timings_.add(
            {eventId, position++, timing.parent, timing.phase, timing.total, timing.item, timing.gap, timing.depth});
    for (const auto& name : facts.functions)
        functions_.add({eventId, sessionKey, name});
    // An event without a problem adds no row here.
    if (facts.problem)
        problems_.add(
            {eventId, facts.problem->kind, facts.problem->id, facts.problem->message, facts.problem->function});
}

void FactWriter::flush()
{
    // Every table's rows keep the order they were written in, as one statement a row would.
    events_.flush();
    products_.flush();
    timings_.flush();
    functions_.flush();
    problems_.flush();
}

void FactWriter::discard()
{
    // Clears only rows still gathered; those already sent are undone by the caller's rollback.
    for (RowInserter* table : {&events_, &products_, &timings_, &functions_, &problems_})
        table->discard();
}

}  // namespace krprax::collector
