// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"
#include "collector/store/FactWriter.hpp"
#include "collector/store/RecordFilter.hpp"
#include "collector/store/Report.hpp"
#include "collector/store/SqliteDatabase.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace krprax::collector {

// The collector's records in SQLite: every request with what it was answered, the decoded
// events, and the facts the reports read. One connection, one writer, usable from any
// thread. Memory stays within SQLite's page cache (storeCacheKibibytes) whatever is stored;
// nothing is kept in memory per record.
class CollectorStore {
public:
    // Opens or creates the database (":memory:" for one that lives with this object) and
    // brings an older schema up to date. Throws std::runtime_error naming the file, also
    // for a database written by a newer version.
    explicit CollectorStore(const std::string& path);

    // Stores the record in one transaction; returns its id.
    std::int64_t add(const Record& record);

    struct Counts {
        std::size_t requests = 0, events = 0, configRequests = 0, refused = 0;
    };
    Counts counts() const;

    // The id of the newest record, 0 when there is none.
    std::int64_t latestId() const;
    // Newest first: at most `limit` records older than `beforeId` that pass the filter.
    std::vector<Record> page(const RecordFilter& filter, std::int64_t beforeId, std::size_t limit) const;
    // Oldest first: the records newer than `afterId`, at most `limit`.
    std::vector<Record> after(std::int64_t afterId, std::size_t limit) const;
    // Every record of a kind (or all), oldest first, handed over one at a time.
    void forEach(const RecordFilter& filter, const std::function<void(const Record&)>& visit) const;

    // The event keys stored, and the newest session keys (at most `sessionLimit`).
    std::vector<std::string> eventKeys() const;
    std::vector<std::string> sessionKeys(std::size_t sessionLimit) const;

    Report report(std::size_t functionLimit, std::size_t problemLimit) const;

    void clear();

private:
    mutable std::mutex mutex_;
    mutable SqliteDatabase database_;
    SqliteStatement insertRequest_, insertEvent_;
    FactWriter facts_;
};

}  // namespace krprax::collector
