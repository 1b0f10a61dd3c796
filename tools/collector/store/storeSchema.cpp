// SPDX-License-Identifier: MIT
#include "collector/store/storeSchema.hpp"

#include "collector/readBoundedXml.hpp"
#include "collector/records/extractFacts.hpp"
#include "collector/store/FactWriter.hpp"
#include "collector/store/RowInserter.hpp"

#include <boost/property_tree/ptree.hpp>

#include <array>
#include <deque>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace krprax::collector {
namespace {

// Step N brings the schema from version N to N + 1. {ID}, {KEY}, {INT}, {REAL} and {BYTES}
// are the types storeSchema.hpp lists.
const char* const migrations[] = {
    // To 1: requests with their answers (ids never reused, also after clearing), and the
    // decoded events.
    "CREATE TABLE requests (id {ID}, kind TEXT NOT NULL, received_at {INT} NOT NULL,"
    " method TEXT NOT NULL, target {BYTES} NOT NULL, path {BYTES} NOT NULL, query TEXT NOT NULL,"
    " headers TEXT NOT NULL, body {BYTES} NOT NULL, status {INT} NOT NULL, answer TEXT NOT NULL,"
    " reason {BYTES} NOT NULL, document {BYTES} NOT NULL);"
    "CREATE INDEX requests_by_kind ON requests (kind, id);"
    "CREATE TABLE events (request_id {KEY} REFERENCES requests (id), namespace TEXT NOT NULL,"
    " session_key TEXT NOT NULL, event_key TEXT NOT NULL, event_date TEXT NOT NULL, payload {BYTES} NOT NULL);"
    "CREATE INDEX events_by_key ON events (event_key, request_id);"
    "CREATE INDEX events_by_session ON events (session_key, request_id);",
    // To 2: the facts the reports read.
    "CREATE TABLE timings (event_id {INT} NOT NULL REFERENCES events (request_id), phase TEXT NOT NULL,"
    " total {REAL} NOT NULL, item {REAL} NOT NULL, gap {REAL} NOT NULL, depth {INT} NOT NULL);"
    "CREATE INDEX timings_by_phase ON timings (phase, total);"
    "CREATE TABLE functions (event_id {INT} NOT NULL REFERENCES events (request_id),"
    " session_key TEXT NOT NULL, name TEXT NOT NULL);"
    "CREATE INDEX functions_by_name ON functions (name, session_key);"
    "CREATE TABLE problems (event_id {INT} NOT NULL REFERENCES events (request_id), kind TEXT NOT NULL,"
    " problem_id TEXT NOT NULL, message TEXT NOT NULL);"
    "CREATE INDEX problems_by_id ON problems (kind, problem_id, event_id);",
    // To 3: the facts of every event (who sent it, when), products, phases under their
    // parents, the function of an error. Facts are derived: rebuilt from the events.
    "DROP TABLE timings; DROP TABLE functions; DROP TABLE problems;"
    "CREATE TABLE event_facts (event_id {KEY} REFERENCES events (request_id),"
    " received_at {INT} NOT NULL, session_key TEXT NOT NULL, event_key TEXT NOT NULL,"
    " installation TEXT NOT NULL, machine_hash TEXT NOT NULL, version TEXT NOT NULL, os TEXT NOT NULL,"
    " locale TEXT NOT NULL);"
    "CREATE INDEX event_facts_by_time ON event_facts (received_at);"
    "CREATE INDEX event_facts_by_session ON event_facts (session_key);"
    "CREATE TABLE products (event_id {INT} NOT NULL REFERENCES events (request_id), name TEXT NOT NULL);"
    "CREATE TABLE timings (event_id {INT} NOT NULL REFERENCES events (request_id), position {INT} NOT NULL,"
    " parent TEXT NOT NULL, phase TEXT NOT NULL, total {REAL} NOT NULL, item {REAL} NOT NULL, gap {REAL} NOT NULL,"
    " depth {INT} NOT NULL);"
    "CREATE INDEX timings_by_phase ON timings (phase, total);"
    "CREATE TABLE functions (event_id {INT} NOT NULL REFERENCES events (request_id),"
    " session_key TEXT NOT NULL, name TEXT NOT NULL);"
    "CREATE INDEX functions_by_name ON functions (name, session_key);"
    "CREATE TABLE problems (event_id {INT} NOT NULL REFERENCES events (request_id), kind TEXT NOT NULL,"
    " problem_id TEXT NOT NULL, message TEXT NOT NULL, function_name TEXT NOT NULL);"
    "CREATE INDEX problems_by_id ON problems (kind, problem_id, event_id);",
    // To 4: the event indexes go, as event_facts holds the same keys; every stored event
    // cost their two entries.
    "DROP INDEX events_by_key; DROP INDEX events_by_session;",
    // To 5: the facts by their event, so forgetting old events deletes their facts without
    // reading every table whole.
    "CREATE INDEX timings_by_event ON timings (event_id);"
    "CREATE INDEX functions_by_event ON functions (event_id);"
    "CREATE INDEX problems_by_event ON problems (event_id);"
    "CREATE INDEX products_by_event ON products (event_id);",
    // To 6: the sending application of every event, for the report's breakdowns and its
    // filter; events stored before have none.
    "ALTER TABLE event_facts ADD COLUMN application TEXT NOT NULL DEFAULT '';",
};
static_assert(std::size(migrations) == storeSchemaVersion);

// Every table and column the steps above leave, which the store's statements use.
struct StoreTable {
    const char* name;
    std::vector<const char*> columns;
};
const StoreTable storeTables[] = {
    {"requests",
     {"id", "kind", "received_at", "method", "target", "path", "query", "headers", "body", "status", "answer", "reason",
      "document"}},
    {"events", {"request_id", "namespace", "session_key", "event_key", "event_date", "payload"}},
    {"event_facts",
     {"event_id", "received_at", "session_key", "event_key", "installation", "machine_hash", "version", "os", "locale",
      "application"}},
    {"products", {"event_id", "name"}},
    {"timings", {"event_id", "position", "parent", "phase", "total", "item", "gap", "depth"}},
    {"functions", {"event_id", "session_key", "name"}},
    {"problems", {"event_id", "kind", "problem_id", "message", "function_name"}},
};

bool selects(SqlConnection& connection, const std::string& columns, const char* table)
{
    try {
        connection.execute("SELECT " + columns + " FROM " + table + " WHERE 1 = 0");
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The version whose step made the facts tables anew; a file older than it gets its facts
// filled from its events.
constexpr int factsRebuiltAt = 3;

std::string inDialect(std::string sql, SqlDialect dialect)
{
    const bool sqlite = dialect == SqlDialect::Sqlite;
    const std::array<std::pair<std::string, std::string>, 5> types{{
        {"{ID}", sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"},
        {"{KEY}", sqlite ? "INTEGER PRIMARY KEY" : "BIGINT PRIMARY KEY"},
        {"{INT}", sqlite ? "INTEGER" : "BIGINT"},
        {"{REAL}", sqlite ? "REAL" : "DOUBLE PRECISION"},
        {"{BYTES}", sqlite ? "TEXT" : "BYTEA"},
    }};
    for (const auto& [token, type] : types)
        for (auto at = sql.find(token); at != std::string::npos; at = sql.find(token, at + type.size()))
            sql.replace(at, token.size(), type);
    return sql;
}

// Events stored before today's report tables existed get their facts now.
void fillFacts(SqlConnection& connection)
{
    struct Event {
        std::string sessionKey, eventKey;
        PayloadFacts facts;
    };
    std::deque<Event> written;  // what the writer reads at its flush, each kept in place
    FactWriter facts(connection);
    connection.stream("SELECT e.request_id, r.received_at, e.session_key, e.event_key, e.payload"
                      " FROM events e JOIN requests r ON r.id = e.request_id ORDER BY e.request_id",
                      {}, [&](const SqlRow& row) {
                          Event& event = written.emplace_back();
                          event.sessionKey = row.text(2);
                          event.eventKey = row.text(3);
                          try {
                              event.facts = extractFacts(readBoundedXml(row.text(4)));
                          } catch (const std::runtime_error&) {
                              // A payload today's reader refuses has no facts but its sender's session.
                          }
                          facts.write(row.integer(0), row.integer(1), event.sessionKey, event.eventKey, event.facts);
                          if (written.size() == RowInserter::rowsPerStatement) {
                              facts.flush();
                              written.clear();
                          }
                          return true;
                      });
    facts.flush();
}

}  // namespace

void checkStoreSchema(SqlConnection& connection, const std::string& name)
{
    for (const auto& table : storeTables) {
        std::string all;
        for (const char* column : table.columns)
            all += (all.empty() ? "" : ", ") + std::string(column);
        if (selects(connection, all, table.name))
            continue;
        // Only a store found lacking is looked at more closely, to name what it lacks.
        const std::string version = std::to_string(storeSchemaVersion);
        if (!selects(connection, "1", table.name))
            throw std::runtime_error("the database " + name + " lacks the table '" + table.name +
                                     "' of schema version " + version);
        for (const char* column : table.columns)
            if (!selects(connection, column, table.name))
                throw std::runtime_error("the database " + name + " lacks the column '" + table.name + "." + column +
                                         "' of schema version " + version);
        throw std::runtime_error("the database " + name + " cannot be read as schema version " + version);
    }
}

std::vector<std::pair<std::string, std::vector<std::string>>> storeSchemaColumns()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    for (const auto& table : storeTables)
        tables.emplace_back(table.name, std::vector<std::string>(table.columns.begin(), table.columns.end()));
    return tables;
}

void migrateStore(SqlConnection& connection, SqlDialect dialect, int version)
{
    for (int step = version; step < storeSchemaVersion; ++step)
        connection.execute(inDialect(migrations[step], dialect));
    if (version > 0 && version < factsRebuiltAt)
        fillFacts(connection);
}

}  // namespace krprax::collector
