// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"
#include "collector/store/FactWriter.hpp"
#include "collector/store/RecordFilter.hpp"
#include "collector/store/Report.hpp"
#include "collector/store/SqliteDatabase.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krprax::collector {

// The collector's records in SQLite: every request with what it was answered, the decoded
// events, and the facts the reports read. Usable from any thread. A file has a connection
// for writing and one for reading, so a reader never waits for the write lock (WAL); an
// in-memory database has one for both. Memory stays within SQLite's page caches
// (storeCacheKibibytes each) and the one record being read; nothing is kept per record.
class CollectorStore {
public:
    // Opens or creates the database (":memory:" for one that lives with this object) and
    // brings an older schema up to date; a writer waits up to `lockWait` for another one.
    // Throws std::runtime_error naming the file, also for a database written by a newer
    // version.
    explicit CollectorStore(const std::string& path, std::chrono::milliseconds lockWait = std::chrono::seconds(5));

    // Throws std::runtime_error, naming the file and why, unless a record can be written.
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

    void clear();

private:
    // Runs `read` on the reading connection under its lock.
    template <typename Read>
    auto reading(Read&& read) const;
    void insert(Record& record);
    void select(const std::string& where, const std::function<void(SqliteStatement&)>& bind,
                const Visitor& visit) const;

    std::string path_;
    mutable std::mutex writeMutex_, readMutex_;
    mutable SqliteDatabase database_;
    mutable std::optional<SqliteDatabase> reader_;  // none for ":memory:": database_ reads
    SqliteStatement insertRequest_, insertEvent_;
    FactWriter facts_;
};

}  // namespace krprax::collector
