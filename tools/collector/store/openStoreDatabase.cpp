// SPDX-License-Identifier: MIT
#include "collector/store/openStoreDatabase.hpp"

#include "collector/readBoundedXml.hpp"
#include "collector/records/extractFacts.hpp"
#include "collector/store/FactWriter.hpp"
#include "collector/store/SqliteTransaction.hpp"

#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <stdexcept>

namespace krprax::collector {
namespace {

constexpr int walCheckpointPages = 10'000;

// Step N brings the schema from version N to N + 1.
const char* const migrations[] = {
    // To 1: requests with their answers (ids never reused, also after clearing), and the
    // decoded events.
    "CREATE TABLE requests (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, received_at INTEGER NOT NULL,"
    " method TEXT NOT NULL, target TEXT NOT NULL, path TEXT NOT NULL, query TEXT NOT NULL, headers TEXT NOT NULL,"
    " body TEXT NOT NULL, status INTEGER NOT NULL, answer TEXT NOT NULL, reason TEXT NOT NULL,"
    " document TEXT NOT NULL);"
    "CREATE INDEX requests_by_kind ON requests (kind, id);"
    "CREATE TABLE events (request_id INTEGER PRIMARY KEY REFERENCES requests (id), namespace TEXT NOT NULL,"
    " session_key TEXT NOT NULL, event_key TEXT NOT NULL, event_date TEXT NOT NULL, payload TEXT NOT NULL);"
    "CREATE INDEX events_by_key ON events (event_key, request_id);"
    "CREATE INDEX events_by_session ON events (session_key, request_id);",
    // To 2: the facts the reports read.
    "CREATE TABLE timings (event_id INTEGER NOT NULL REFERENCES events (request_id), phase TEXT NOT NULL,"
    " total REAL NOT NULL, item REAL NOT NULL, gap REAL NOT NULL, depth INTEGER NOT NULL);"
    "CREATE INDEX timings_by_phase ON timings (phase, total);"
    "CREATE TABLE functions (event_id INTEGER NOT NULL REFERENCES events (request_id),"
    " session_key TEXT NOT NULL, name TEXT NOT NULL);"
    "CREATE INDEX functions_by_name ON functions (name, session_key);"
    "CREATE TABLE problems (event_id INTEGER NOT NULL REFERENCES events (request_id), kind TEXT NOT NULL,"
    " problem_id TEXT NOT NULL, message TEXT NOT NULL);"
    "CREATE INDEX problems_by_id ON problems (kind, problem_id, event_id);",
    // To 3: the facts of every event (who sent it, when), products, phases under their
    // parents, the function of an error. Facts are derived: rebuilt from the events.
    "DROP TABLE timings; DROP TABLE functions; DROP TABLE problems;"
    "CREATE TABLE event_facts (event_id INTEGER PRIMARY KEY REFERENCES events (request_id),"
    " received_at INTEGER NOT NULL, session_key TEXT NOT NULL, event_key TEXT NOT NULL,"
    " installation TEXT NOT NULL, machine_hash TEXT NOT NULL, version TEXT NOT NULL, os TEXT NOT NULL,"
    " locale TEXT NOT NULL);"
    "CREATE INDEX event_facts_by_time ON event_facts (received_at);"
    "CREATE INDEX event_facts_by_session ON event_facts (session_key);"
    "CREATE TABLE products (event_id INTEGER NOT NULL REFERENCES events (request_id), name TEXT NOT NULL);"
    "CREATE TABLE timings (event_id INTEGER NOT NULL REFERENCES events (request_id), position INTEGER NOT NULL,"
    " parent TEXT NOT NULL, phase TEXT NOT NULL, total REAL NOT NULL, item REAL NOT NULL, gap REAL NOT NULL,"
    " depth INTEGER NOT NULL);"
    "CREATE INDEX timings_by_phase ON timings (phase, total);"
    "CREATE TABLE functions (event_id INTEGER NOT NULL REFERENCES events (request_id),"
    " session_key TEXT NOT NULL, name TEXT NOT NULL);"
    "CREATE INDEX functions_by_name ON functions (name, session_key);"
    "CREATE TABLE problems (event_id INTEGER NOT NULL REFERENCES events (request_id), kind TEXT NOT NULL,"
    " problem_id TEXT NOT NULL, message TEXT NOT NULL, function_name TEXT NOT NULL);"
    "CREATE INDEX problems_by_id ON problems (kind, problem_id, event_id);",
};
static_assert(std::size(migrations) == storeSchemaVersion);

// Events stored before today's report tables existed get their facts now.
void fillFacts(SqliteDatabase& database)
{
    FactWriter facts(database);
    auto events = database.prepare("SELECT e.request_id, r.received_at, e.session_key, e.event_key, e.payload"
                                   " FROM events e JOIN requests r ON r.id = e.request_id ORDER BY e.request_id");
    while (events.step()) {
        PayloadFacts found;
        try {
            found = extractFacts(readBoundedXml(events.text(4)));
        } catch (const std::runtime_error&) {
            // A payload today's reader refuses has no facts but its sender's session.
        }
        facts.write(events.integer(0), events.integer(1), events.text(2), events.text(3), found);
    }
}

int userVersion(SqliteDatabase& database)
{
    auto query = database.prepare("PRAGMA user_version");
    query.step();
    return static_cast<int>(query.integer(0));
}

}  // namespace

SqliteDatabase openStoreReader(const std::string& path, std::chrono::milliseconds lockWait)
{
    SqliteDatabase database(path);
    database.execute("PRAGMA busy_timeout = " + std::to_string(lockWait.count()));
    database.execute("PRAGMA cache_size = -" + std::to_string(storeCacheKibibytes));
    return database;
}

SqliteDatabase openStoreDatabase(const std::string& path, std::chrono::milliseconds lockWait)
{
    SqliteDatabase database(path);
    // Another collector writing the same file waits its turn instead of failing at once.
    database.execute("PRAGMA busy_timeout = " + std::to_string(lockWait.count()));
    if (path != ":memory:") {
        database.prepare("PRAGMA journal_mode = WAL").step();
        // WAL with NORMAL: a power cut may lose the last records, never the file. Only a
        // checkpoint syncs; one every walCheckpointPages (a WAL of up to ~40 MB) instead of
        // SQLite's 1,000 makes a stored record about half as dear.
        database.execute("PRAGMA synchronous = NORMAL");
        database.execute("PRAGMA wal_autocheckpoint = " + std::to_string(walCheckpointPages));
    }
    database.execute("PRAGMA cache_size = -" + std::to_string(storeCacheKibibytes));

    int version = userVersion(database);
    if (version == storeSchemaVersion)
        return database;
    if (version < 0 || version > storeSchemaVersion)
        throw std::runtime_error("the database " + path + " has schema version " + std::to_string(version) +
                                 "; this collector reads versions up to " + std::to_string(storeSchemaVersion));
    SqliteTransaction transaction(database);
    for (int step = version; step < storeSchemaVersion; ++step)
        database.execute(migrations[step]);
    if (version > 0)
        fillFacts(database);
    database.execute("PRAGMA user_version = " + std::to_string(storeSchemaVersion));
    transaction.commit();
    return database;
}

}  // namespace krprax::collector
