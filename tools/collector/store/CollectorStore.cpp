// SPDX-License-Identifier: MIT
#include "collector/store/CollectorStore.hpp"

#include "collector/readBoundedXml.hpp"
#include "collector/records/extractFacts.hpp"
#include "collector/store/SqliteTransaction.hpp"
#include "collector/store/openStoreDatabase.hpp"
#include "collector/store/readReport.hpp"

#include <boost/property_tree/ptree.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>

namespace krprax::collector {
namespace {

using Clock = std::chrono::system_clock;

const char* const selectRecords =
    "SELECT r.id, r.kind, r.received_at, r.method, r.target, r.path, r.query, r.headers, r.body, r.status,"
    " r.answer, r.reason, r.document, e.namespace, e.session_key, e.event_key, e.event_date, e.payload"
    " FROM requests r LEFT JOIN events e ON e.request_id = r.id";

// A filter value of NULL passes every record.
const char* const filterClause = " (?1 IS NULL OR r.kind = ?1) AND (?2 IS NULL OR e.event_key = ?2)"
                                 " AND (?3 IS NULL OR e.session_key = ?3)";

std::int64_t microsSinceEpoch(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// Printable ASCII but the quote and the backslash: JSON writes such a text as it is.
bool plainJsonText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
}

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
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return entries;
    for (const auto& [name, value] : json.items())
        entries[name] = value.is_string() ? value.get<std::string>()
                                          : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return entries;
}

Record recordOf(const SqliteStatement& row)
{
    Record record;
    record.id = row.integer(0);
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

void bindFilter(SqliteStatement& statement, const RecordFilter& filter)
{
    if (filter.kind)
        statement.bind(1, std::string_view(kindName(*filter.kind)));
    if (filter.eventKey)
        statement.bind(2, *filter.eventKey);
    if (filter.sessionKey)
        statement.bind(3, *filter.sessionKey);
}

std::int64_t count(SqliteDatabase& database, const char* sql)
{
    auto query = database.prepare(sql);
    query.step();
    return query.integer(0);
}

}  // namespace

CollectorStore::CollectorStore(const std::string& path, std::chrono::milliseconds lockWait)
    : path_(path), database_(openStoreDatabase(path, lockWait)),
      insertRequest_(database_.prepare(
          "INSERT INTO requests (kind, received_at, method, target, path, query, headers, body, status, answer,"
          " reason, document) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")),
      insertEvent_(database_.prepare("INSERT INTO events (request_id, namespace, session_key, event_key, event_date,"
                                     " payload) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")),
      facts_(database_)
{
    if (path != ":memory:")
        reader_.emplace(openStoreReader(path, lockWait));
}

template <typename Read>
auto CollectorStore::reading(Read&& read) const
{
    if (!reader_) {
        std::lock_guard<std::mutex> lock(writeMutex_);
        return read(database_);
    }
    std::lock_guard<std::mutex> lock(readMutex_);
    return read(*reader_);
}

void CollectorStore::checkWritable()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (database_.readOnly())
        throw std::runtime_error("the database " + path_ + " cannot be written: the file is read-only");
    try {
        SqliteTransaction probe(database_);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("the database " + path_ + " cannot be written: " + e.what());
    }
}

void CollectorStore::insert(Record& record)
{
    // Texts are bound without a copy: the record and these two outlive each step.
    const ReceivedRequest& request = record.request;
    const std::string query = mapText(request.query), headers = mapText(request.headers);
    insertRequest_.reset();
    insertRequest_.bindBorrowed(1, kindName(record.kind)).bind(2, microsSinceEpoch(request.receivedAt));
    insertRequest_.bindBorrowed(3, request.method).bindBorrowed(4, request.target).bindBorrowed(5, request.path);
    insertRequest_.bindBorrowed(6, query).bindBorrowed(7, headers).bindBorrowed(8, request.body);
    insertRequest_.bind(9, std::int64_t{record.status}).bindBorrowed(10, record.answer);
    insertRequest_.bindBorrowed(11, record.reason).bindBorrowed(12, record.document).step();
    record.id = database_.lastInsertId();
    if (const auto& event = record.event) {
        insertEvent_.reset();
        insertEvent_.bind(1, record.id).bindBorrowed(2, event->envelopeNamespace).bindBorrowed(3, event->sessionKey);
        insertEvent_.bindBorrowed(4, event->eventKey).bindBorrowed(5, event->eventDate);
        insertEvent_.bindBorrowed(6, event->eventData).step();
        facts_.write(record.id, microsSinceEpoch(request.receivedAt), event->sessionKey, event->eventKey,
                     extractFacts(event->payload));
    }
}

std::int64_t CollectorStore::add(const Record& record)
{
    std::vector<Record> one{record};
    add(one);
    return one.front().id;
}

void CollectorStore::add(std::vector<Record>& records)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    try {
        SqliteTransaction transaction(database_);
        for (auto& record : records)
            insert(record);
        transaction.commit();
    } catch (...) {
        for (auto& record : records)
            record.id = 0;
        throw;
    }
}

CollectorStore::Counts CollectorStore::counts() const
{
    return reading([](SqliteDatabase& database) {
        auto query = database.prepare("SELECT kind, COUNT(*) FROM requests GROUP BY kind");
        Counts counts;
        while (query.step()) {
            auto number = static_cast<std::size_t>(query.integer(1));
            counts.requests += number;
            switch (kindNamed(query.text(0)).value_or(Record::Kind::Refused)) {
            case Record::Kind::Event: counts.events += number; break;
            case Record::Kind::Config: counts.configRequests += number; break;
            case Record::Kind::Refused: counts.refused += number; break;
            }
        }
        return counts;
    });
}

std::int64_t CollectorStore::latestId() const
{
    return reading(
        [](SqliteDatabase& database) { return count(database, "SELECT COALESCE(MAX(id), 0) FROM requests"); });
}

void CollectorStore::select(const std::string& where, const std::function<void(SqliteStatement&)>& bind,
                            const Visitor& visit) const
{
    reading([&](SqliteDatabase& database) {
        auto query = database.prepare(std::string(selectRecords) + where);
        bind(query);
        while (query.step())
            if (!visit(recordOf(query)))
                break;
        return 0;
    });
}

void CollectorStore::page(const RecordFilter& filter, std::int64_t beforeId, const Visitor& visit) const
{
    select(
        std::string(" WHERE r.id < ?4 AND") + filterClause + " ORDER BY r.id DESC",
        [&](SqliteStatement& query) {
            bindFilter(query, filter);
            query.bind(4, beforeId);
        },
        visit);
}

void CollectorStore::between(std::int64_t afterId, std::int64_t lastId, const Visitor& visit) const
{
    select(
        " WHERE r.id > ?1 AND r.id <= ?2 ORDER BY r.id",
        [&](SqliteStatement& query) { query.bind(1, afterId).bind(2, lastId); }, visit);
}

void CollectorStore::forEach(const RecordFilter& filter, const std::function<void(const Record&)>& visit) const
{
    select(
        std::string(" WHERE") + filterClause + " ORDER BY r.id",
        [&](SqliteStatement& query) { bindFilter(query, filter); },
        [&](const Record& record) {
            visit(record);
            return true;
        });
}

std::vector<std::string> CollectorStore::eventKeys() const
{
    return reading([](SqliteDatabase& database) {
        auto query = database.prepare("SELECT DISTINCT event_key FROM events ORDER BY event_key");
        std::vector<std::string> keys;
        while (query.step())
            keys.push_back(query.text(0));
        return keys;
    });
}

std::vector<std::string> CollectorStore::sessionKeys(std::size_t sessionLimit) const
{
    return reading([&](SqliteDatabase& database) {
        auto query = database.prepare(
            "SELECT session_key FROM events GROUP BY session_key ORDER BY MAX(request_id) DESC LIMIT ?1");
        query.bind(1, static_cast<std::int64_t>(sessionLimit));
        std::vector<std::string> keys;
        while (query.step())
            keys.push_back(query.text(0));
        return keys;
    });
}

Report CollectorStore::report(const Report::Filter& filter, std::size_t functionLimit, std::size_t problemLimit) const
{
    return reading([&](SqliteDatabase& database) { return readReport(database, filter, functionLimit, problemLimit); });
}

void CollectorStore::clear()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    SqliteTransaction transaction(database_);
    database_.execute("DELETE FROM timings; DELETE FROM functions; DELETE FROM problems; DELETE FROM events;"
                      " DELETE FROM requests;");
    transaction.commit();
}

}  // namespace krprax::collector
