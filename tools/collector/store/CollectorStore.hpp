// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"
#include "collector/store/FactWriter.hpp"
#include "collector/store/RecordFilter.hpp"
#include "collector/store/Report.hpp"
#include "collector/store/RowInserter.hpp"
#include "collector/store/SqlConnection.hpp"
#include "collector/store/storeSchema.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krprax::collector {

struct StoreConnections;

// The collector's records: every request with what it was answered, the decoded events,
// and the facts the reports read, in SQLite or PostgreSQL (openStoreConnections.hpp says
// which). Usable from any thread. There is a connection for writing and one for reading,
// each under its own lock, so a reader never waits for a writer (SQLite's WAL,
// PostgreSQL's snapshots); an in-memory SQLite database has one for both. Memory stays
// within the connections' caches and the few records being read; nothing is kept per record.
class CollectorStore {
public:
    // Opens or creates the database (a file, ":memory:" for one that lives with this
    // object, or a postgresql:// URI) and brings an older schema up to date; a writer
    // waits up to `lockWait` for another one. Throws std::runtime_error naming the
    // database (its password left out), also for a database written by a newer version.
    explicit CollectorStore(const std::string& database, std::chrono::milliseconds lockWait = std::chrono::seconds(5));
    ~CollectorStore();

    // The database as it may be shown: a password in it left out.
    const std::string& name() const { return name_; }

    // Throws std::runtime_error, naming the database and why, unless a record can be written.
    void checkWritable();

    // Stores the record in one transaction; returns its id.
    std::int64_t add(const Record& record);
    // Stores the records in one transaction and gives each its id; on failure (thrown as
    // std::runtime_error) none is stored.
    void add(std::vector<Record>& records);

    struct Counts {
        std::size_t requests = 0, events = 0, configRequests = 0, refused = 0;
    };
    Counts counts() const;

    // The id of the newest record, 0 when there is none.
    std::int64_t latestId() const;
    // Each visit gets one record and returns whether to go on; only that record is in memory.
    using Visitor = std::function<bool(const Record&)>;
    // Newest first: the records older than `beforeId` that pass the filter.
    void page(const RecordFilter& filter, std::int64_t beforeId, const Visitor& visit) const;
    // Oldest first: the records newer than `afterId` and at most `lastId`.
    void between(std::int64_t afterId, std::int64_t lastId, const Visitor& visit) const;
    // Every record that passes the filter, oldest first.
    void forEach(const RecordFilter& filter, const std::function<void(const Record&)>& visit) const;

    // The event keys stored, and the newest session keys (at most `sessionLimit`).
    std::vector<std::string> eventKeys() const;
    std::vector<std::string> sessionKeys(std::size_t sessionLimit) const;

    Report report(const Report::Filter& filter, std::size_t functionLimit, std::size_t problemLimit) const;

    // Deletes every record, in one statement or under the write lock: what another writer
    // of the same database stores meanwhile is kept whole or deleted whole. Throws, naming
    // the clear and the database.
    void clear();
    // Connections of other prax-collector programs to the database now (PostgreSQL; a SQLite
    // file cannot tell, 0).
    std::size_t otherClients() const;

    // Deletes the requests received before `before`, their events and the events' facts,
    // `purgeStep` ids at a time, each step a transaction of its own so a writer waits for
    // one step at most; returns what was deleted. Once `stop` is set no further step begins.
    static constexpr std::int64_t purgeStep = 2000;
    Counts purge(std::chrono::system_clock::time_point before, const std::atomic<bool>* stop = nullptr);

private:
    explicit CollectorStore(StoreConnections connections);
    // Runs `read` on the reading connection under its lock.
    template <typename Read>
    auto reading(Read&& read) const;
    // Stores `count` records from `records` in the caller's transaction.
    void insert(Record* records, std::size_t count);
    void select(const std::string& where, SqlParameters parameters, const Visitor& visit) const;

    std::string name_;
    SqlDialect dialect_;
    mutable std::mutex writeMutex_, readMutex_;
    std::unique_ptr<SqlConnection> writer_;
    std::unique_ptr<SqlConnection> reader_;  // none for ":memory:": writer_ reads
    // Under writeMutex_: the writer's inserts, and the ids the requests' insert returned.
    std::vector<std::int64_t> newIds_;
    RowInserter requests_, events_;
    FactWriter facts_;
};

}  // namespace krprax::collector
