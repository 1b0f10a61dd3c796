// SPDX-License-Identifier: MIT
#include "collector/store/CollectorStore.hpp"

#include "collector/readBoundedXml.hpp"
#include "collector/records/extractFacts.hpp"
#include "collector/store/openStoreConnections.hpp"
#include "collector/store/readReport.hpp"

#include <boost/property_tree/ptree.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace krprax::collector {
namespace {

using Clock = std::chrono::system_clock;

// recordOf reads these columns by position, 0 for r.id up to 17 for e.payload, so the two must
// change together. The LEFT JOIN keeps requests that have no event; their e.* columns come back
// NULL.
const char* const selectRecords =
    "SELECT r.id, r.kind, r.received_at, r.method, r.target, r.path, r.query, r.headers, r.body, r.status,"
    " r.answer, r.reason, r.document, e.namespace, e.session_key, e.event_key, e.event_date, e.payload"
    " FROM requests r LEFT JOIN events e ON e.request_id = r.id";

// A filter value of NULL passes every record. It names $1 to $3, so comes first.
const char* const filterClause = " (CAST($1 AS TEXT) IS NULL OR r.kind = $1)"
                                 " AND (CAST($2 AS TEXT) IS NULL OR e.event_key = $2)"
                                 " AND (CAST($3 AS TEXT) IS NULL OR e.session_key = $3)";

// The column order is the order of the values given to `requests_.add` in insert(), and their
// number is the 12 passed in the constructor.
const char* const insertRequest = "INSERT INTO requests (kind, received_at, method, target, path, query, headers,"
                                  " body, status, answer, reason, document)";
// Six columns, matching the constructor's 6 and the values given to `events_.add`; request_id is
// the id the database gave the request's row.
const char* const insertEvent =
    "INSERT INTO events (request_id, namespace, session_key, event_key, event_date, payload)";

// Anything finer than a microsecond is cut off, so a time read back by recordOf can differ
// slightly from the one that was stored.
std::int64_t microsSinceEpoch(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// Printable ASCII but the quote and the backslash: JSON writes such a text as it is.
bool plainJsonText(const std::string& text)
{
    // Bytes above 127 fail whether char is signed (they are below ' ') or unsigned (they are above
    // '~'). An empty text passes and is written as "".
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
}

// Used for names and values alike; the library's dump adds its own quotes, while the plain branch
// has to add them by hand.
void appendJsonText(std::string& out, const std::string& text)
{
    if (!plainJsonText(text)) {
        // Bytes that are not UTF-8 are stored replaced rather than refusing the record.
        out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// The compact JSON object nlohmann::json writes for the map, without building its tree:
// the common plain texts are copied, the others written by the library (building the tree
// was a tenth of what storing a record cost).
std::string mapText(const std::map<std::string, std::string>& entries)
{
    std::string out = "{";
    for (const auto& [name, value] : entries) {
        // More than the opening brace means an entry is already written: an empty map gives {},
        // two entries give {"a":"1","b":"2"}.
        if (out.size() > 1)
            out += ',';
        appendJsonText(out, name);
        out += ':';
        appendJsonText(out, value);
    }
    out += '}';
    return out;
}

// A field damaged on disk (not a JSON object, or not of texts) must not make the record
// unreadable: what cannot be read is left out, a value that is not a text kept as JSON.
std::map<std::string, std::string> mapOf(const std::string& text)
{
    std::map<std::string, std::string> entries;
    // With exceptions turned off, a text that does not parse gives a discarded value, which is not
    // an object, so the map comes back empty.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return entries;
    for (const auto& [name, value] : json.items())
        entries[name] = value.is_string() ? value.get<std::string>()
                                          : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return entries;
}

// Turns one row of `selectRecords` back into a Record, the reverse of what insert() writes. The
// payload tree is not stored; it is parsed again from the event's text.
Record recordOf(const SqlRow& row)
{
    Record record;
    record.id = row.integer(0);
    // A kind name that is not known is read as Refused, as counts() also does, so listings and
    // totals agree.
    record.kind = kindNamed(row.text(1)).value_or(Record::Kind::Refused);
    record.request.receivedAt =
        Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(row.integer(2))));
    record.request.method = row.text(3);
    record.request.target = row.text(4);
    record.request.path = row.text(5);
    record.request.query = mapOf(row.text(6));
    record.request.headers = mapOf(row.text(7));
    record.request.body = row.text(8);
    record.status = static_cast<int>(row.integer(9));
    record.answer = row.text(10);
    record.reason = row.text(11);
    record.document = row.text(12);
    // The namespace is NULL when the join found no event row; the record is then returned with
    // `event` empty.
    if (row.isNull(13))
        return record;
    ReceivedEvent event;
    event.envelopeNamespace = row.text(13);
    event.sessionKey = row.text(14);
    event.eventKey = row.text(15);
    event.eventDate = row.text(16);
    event.eventData = row.text(17);
    try {
        event.payload = readBoundedXml(event.eventData);
    } catch (const std::runtime_error&) {
        // Decoded once before it was stored; should the reader have grown stricter since,
        // the record keeps its text and shows no tree.
    }
    record.event = std::move(event);
    return record;
}

// An empty optional becomes the NULL that `filterClause` lets through. The text is handed over as
// a view into `value`, so the filter has to live until the query has run.
SqlValue textOrNull(const std::optional<std::string>& value)
{
    return value ? SqlValue(std::string_view(*value)) : SqlValue(nullptr);
}

// Compares by the same name that insert() stores for the kind.
SqlValue kindOrNull(const std::optional<Record::Kind>& kind)
{
    return kind ? SqlValue(std::string_view(kindName(*kind))) : SqlValue(nullptr);
}

}  // namespace

// Delegates so that the connections are opened once and moved into the members that the inserters
// then refer to.
CollectorStore::CollectorStore(const std::string& database, std::chrono::milliseconds lockWait)
    : CollectorStore(openStoreConnections(database, lockWait))
{
}

CollectorStore::CollectorStore(StoreConnections connections)
    : name_(std::move(connections.name)), dialect_(connections.dialect), writer_(std::move(connections.writer)),
      reader_(std::move(connections.reader)), requests_(*writer_, insertRequest, 12, " RETURNING id",
                                                        [this](const SqlRow& row) {
                                                            newIds_.push_back(row.integer(0));
                                                            return true;
                                                        }),
      events_(*writer_, insertEvent, 6), facts_(*writer_)
{
}

CollectorStore::~CollectorStore() = default;

// `read` runs with the lock held to its end. Without a separate reader it takes the writer's lock
// and connection, so it waits for a running add() and sees its batch whole or not at all. Both
// branches must return the same type.
template <typename Read>
auto CollectorStore::reading(Read&& read) const
{
    if (!reader_) {
        std::lock_guard<std::mutex> lock(writeMutex_);
        return read(*writer_);
    }
    std::lock_guard<std::mutex> lock(readMutex_);
    return read(*reader_);
}

// Takes the write lock since it works on the writer's connection; the error is thrown again with
// the database's name in front.
void CollectorStore::checkWritable()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    try {
        writer_->checkWritable();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("the database " + name_ + " cannot be written: " + e.what());
    }
}

void CollectorStore::insert(Record* records, std::size_t count)
{
    // Texts are bound without a copy: the records and what is made here outlive the flushes.
    std::vector<std::string> maps;
    maps.reserve(2 * count);  // never moved: the rows point into them
    std::vector<std::int64_t> receivedAt;
    receivedAt.reserve(count);
    newIds_.clear();
    for (std::size_t n = 0; n < count; ++n) {
        const Record& record = records[n];
        const ReceivedRequest& request = record.request;
        receivedAt.push_back(microsSinceEpoch(request.receivedAt));
        maps.push_back(mapText(request.query));
        maps.push_back(mapText(request.headers));
        requests_.add({std::string_view(kindName(record.kind)), receivedAt.back(), request.method,
                       SqlBytes{request.target}, SqlBytes{request.path}, std::string_view(maps[2 * n]),
                       std::string_view(maps[2 * n + 1]), SqlBytes{request.body}, std::int64_t{record.status},
                       record.answer, SqlBytes{record.reason}, SqlBytes{record.document}});
    }
    requests_.flush();
    if (newIds_.size() != count)
        throw std::runtime_error("store: " + std::to_string(newIds_.size()) + " ids for " + std::to_string(count) +
                                 " records");
    // Both databases hand out ids in the order rows are inserted; the order rows come back
    // in is not promised.
    std::sort(newIds_.begin(), newIds_.end());
    std::vector<PayloadFacts> facts;
    facts.reserve(count);  // never moved: the rows point into them
    for (std::size_t n = 0; n < count; ++n) {
        Record& record = records[n];
        record.id = newIds_[n];
        if (const auto& event = record.event)
            events_.add({record.id, event->envelopeNamespace, event->sessionKey, event->eventKey, event->eventDate,
                         SqlBytes{event->eventData}});
    }
    events_.flush();
    for (std::size_t n = 0; n < count; ++n) {
        const Record& record = records[n];
        if (const auto& event = record.event) {
            facts.push_back(extractFacts(event->payload));
            if (auto application = record.request.headers.find("x-kr-udc-application-name");
                application != record.request.headers.end())
                facts.back().application = application->second;
            facts_.write(record.id, receivedAt[n], event->sessionKey, event->eventKey, facts.back());
        }
    }
    facts_.flush();
}

// Works on a copy, because the batch overload writes the new id into the record it is given.
std::int64_t CollectorStore::add(const Record& record)
{
    std::vector<Record> one{record};
    add(one);
    return one.front().id;
}

void CollectorStore::add(std::vector<Record>& records)
{
    // Taken outside the try, so the lock is still held while the handler empties the inserters.
    std::lock_guard<std::mutex> lock(writeMutex_);
    try {
        // Declared inside the try, so it is destroyed before the handler's body runs. One
        // transaction spans all the statements, so a failure in a later one also undoes the
        // earlier ones.
        SqlTransaction transaction(*writer_);
        // A statement's worth of records at a time: what is bound for them is held until sent.
        for (std::size_t first = 0; first < records.size(); first += RowInserter::rowsPerStatement)
            insert(records.data() + first, std::min(RowInserter::rowsPerStatement, records.size() - first));
        transaction.commit();
    } catch (...) {
        // Rolled back; nothing gathered for it may reach the next batch.
        requests_.discard();
        events_.discard();
        facts_.discard();
        // Earlier statements may already have given ids to some records, and those rows no longer
        // exist.
        for (auto& record : records)
            record.id = 0;
        throw;
    }
}

CollectorStore::Counts CollectorStore::counts() const
{
    return reading([](SqlConnection& connection) {
        Counts counts;
        connection.run("SELECT kind, COUNT(*) FROM requests GROUP BY kind", {}, [&](const SqlRow& row) {
            auto number = static_cast<std::size_t>(row.integer(1));
            // Adds up every group, so `requests` equals the sum of the other three: 5 events, 2
            // config requests and 1 refused give 8.
            counts.requests += number;
            switch (kindNamed(row.text(0)).value_or(Record::Kind::Refused)) {
            case Record::Kind::Event: counts.events += number; break;
            case Record::Kind::Config: counts.configRequests += number; break;
            // Added rather than assigned, as unknown kind names form groups of their own that also
            // land here.
            case Record::Kind::Refused: counts.refused += number; break;
            }
            return true;
        });
        return counts;
    });
}

std::int64_t CollectorStore::latestId() const
{
    return reading([](SqlConnection& connection) {
        std::int64_t latest = 0;
        // MAX over an empty table is NULL, which COALESCE turns into 0. The query gives exactly
        // one row, so the callback stops after it.
        connection.run("SELECT COALESCE(MAX(id), 0) FROM requests", {}, [&](const SqlRow& row) {
            latest = row.integer(0);
            return false;
        });
        return latest;
    });
}

// Shared by page(), between() and forEach(). `visit` runs while the lock is held, so it must not
// call a reading method of the same store: the mutex is not recursive. A false from `visit` is
// passed on to end the stream.
void CollectorStore::select(const std::string& where, SqlParameters parameters, const Visitor& visit) const
{
    reading([&](SqlConnection& connection) {
        connection.stream(std::string(selectRecords) + where, parameters,
                          [&](const SqlRow& row) { return visit(recordOf(row)); });
        return 0;
    });
}

// There is no LIMIT: the visitor ends the page by returning false. Passing the lowest id seen as
// the next `beforeId` continues without gaps or repeats, even if records were added meanwhile: 8
// goes on with 7, 6 and so on.
void CollectorStore::page(const RecordFilter& filter, std::int64_t beforeId, const Visitor& visit) const
{
    select(std::string(" WHERE") + filterClause + " AND r.id < $4 ORDER BY r.id DESC",
           {kindOrNull(filter.kind), textOrNull(filter.eventKey), textOrNull(filter.sessionKey), beforeId}, visit);
}

// Open below and closed above: 5 and 8 visit the records 6, 7 and 8, and equal bounds visit none.
void CollectorStore::between(std::int64_t afterId, std::int64_t lastId, const Visitor& visit) const
{
    select(" WHERE r.id > $1 AND r.id <= $2 ORDER BY r.id", {afterId, lastId}, visit);
}

// Wraps the visitor in one that returns true, so it cannot stop early.
void CollectorStore::forEach(const RecordFilter& filter, const std::function<void(const Record&)>& visit) const
{
    select(std::string(" WHERE") + filterClause + " ORDER BY r.id",
           {kindOrNull(filter.kind), textOrNull(filter.eventKey), textOrNull(filter.sessionKey)},
           [&](const Record& record) {
               visit(record);
               return true;
           });
}

std::vector<std::string> CollectorStore::eventKeys() const
{
    return reading([](SqlConnection& connection) {
        std::vector<std::string> keys;
        connection.stream("SELECT DISTINCT event_key FROM event_facts ORDER BY event_key", {}, [&](const SqlRow& row) {
            keys.push_back(row.text(0));
            return true;
        });
        return keys;
    });
}

std::vector<std::string> CollectorStore::sessionKeys(std::size_t sessionLimit) const
{
    return reading([&](SqlConnection& connection) {
        std::vector<std::string> keys;
        // A session ranks by its newest event: one with events 3 and 9 comes before one with only
        // event 7.
        connection.run("SELECT session_key FROM event_facts GROUP BY session_key ORDER BY MAX(event_id) DESC LIMIT $1",
                       {static_cast<std::int64_t>(sessionLimit)}, [&](const SqlRow& row) {
                           keys.push_back(row.text(0));
                           return true;
                       });
        return keys;
    });
}

// The whole report is read under one hold of the lock, so other readers wait until it is done.
Report CollectorStore::report(const Report::Filter& filter, std::size_t functionLimit, std::size_t problemLimit) const
{
    return reading(
        [&](SqlConnection& connection) { return readReport(connection, filter, functionLimit, problemLimit); });
}

std::size_t CollectorStore::otherClients() const
{
    std::size_t clients = reading([](SqlConnection& connection) { return connection.otherClients(); });
    // The reader asked: the store's own writer is among those counted.
    return reader_ && clients > 0 ? clients - 1 : clients;
}

CollectorStore::Counts CollectorStore::purge(Clock::time_point before, const std::atomic<bool>* stop)
{
    const std::int64_t cutoff = microsSinceEpoch(before);
    std::int64_t first = 0, last = -1;
    reading([&](SqlConnection& connection) {
        connection.run("SELECT COALESCE(MIN(id), 0), COALESCE(MAX(id), -1) FROM requests WHERE received_at < $1",
                       {cutoff}, [&](const SqlRow& row) {
                           first = row.integer(0);
                           last = row.integer(1);
                           return false;
                       });
        return 0;
    });
    // The facts first, then the events, then the requests they refer to. Each table's ids
    // are looked up by range, so a step costs what it deletes, not what the store holds.
    // SQLite numbers the parameters in the order they first appear.
    static const std::string purged = " IN (SELECT id FROM requests WHERE received_at < $1 AND id BETWEEN $2 AND $3)";
    static const std::string steps[] = {
        "DELETE FROM timings WHERE event_id" + purged + " AND event_id BETWEEN $2 AND $3",
        "DELETE FROM functions WHERE event_id" + purged + " AND event_id BETWEEN $2 AND $3",
        "DELETE FROM problems WHERE event_id" + purged + " AND event_id BETWEEN $2 AND $3",
        "DELETE FROM products WHERE event_id" + purged + " AND event_id BETWEEN $2 AND $3",
        "DELETE FROM event_facts WHERE event_id" + purged + " AND event_id BETWEEN $2 AND $3",
        "DELETE FROM events WHERE request_id" + purged + " AND request_id BETWEEN $2 AND $3",
    };
    Counts counts;
    for (std::int64_t from = first; from <= last && !(stop && *stop); from += purgeStep) {
        const std::int64_t to = std::min(last, from + purgeStep - 1);
        std::lock_guard<std::mutex> lock(writeMutex_);
        SqlTransaction transaction(*writer_);
        for (const auto& step : steps)
            writer_->run(step, {cutoff, from, to});
        Counts step;
        writer_->run("DELETE FROM requests WHERE received_at < $1 AND id BETWEEN $2 AND $3 RETURNING kind",
                     {cutoff, from, to}, [&](const SqlRow& row) {
                         ++step.requests;
                         switch (kindNamed(row.text(0)).value_or(Record::Kind::Refused)) {
                         case Record::Kind::Event: ++step.events; break;
                         case Record::Kind::Config: ++step.configRequests; break;
                         case Record::Kind::Refused: ++step.refused; break;
                         }
                         return true;
                     });
        transaction.commit();
        counts.requests += step.requests;
        counts.events += step.events;
        counts.configRequests += step.configRequests;
        counts.refused += step.refused;
    }
    return counts;
}

void CollectorStore::clear()
{
    // In the order a batch writes them.
    const std::string tables = "requests, events, event_facts, products, timings, functions, problems";
    std::string sql;
    if (dialect_ == SqlDialect::Sqlite) {
        // SQLite's write lock keeps every other writer out until the commit. Facts go
        // before their events, events before their requests.
        for (std::size_t at = 0; at < tables.size();) {
            const auto end = std::min(tables.find(", ", at), tables.size());
            sql = "DELETE FROM " + tables.substr(at, end - at) + ";" + sql;
            at = end + 2;
        }
    } else {
        // One statement, so one snapshot, its keys checked at its end: a batch another
        // collector commits meanwhile is kept whole or deleted whole. DELETEs one after the
        // other at READ COMMITTED could delete its event and not its facts, which the keys
        // refuse. DELETE rather than TRUNCATE, which would wait for every reader.
        for (std::size_t at = tables.find(", ") + 2; at < tables.size();) {
            const auto end = std::min(tables.find(", ", at), tables.size());
            const std::string table = tables.substr(at, end - at);
            sql += std::string(sql.empty() ? "WITH " : ", ") + table + "_deleted AS (DELETE FROM " + table + ")";
            at = end + 2;
        }
        sql += " DELETE FROM requests";
    }
    std::lock_guard<std::mutex> lock(writeMutex_);
    try {
        SqlTransaction transaction(*writer_);
        if (dialect_ == SqlDialect::Sqlite)
            writer_->execute(sql);
        else
            writer_->run(sql, {});
        transaction.commit();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("cannot clear the records: ") + e.what());
    }
}

}  // namespace krprax::collector
