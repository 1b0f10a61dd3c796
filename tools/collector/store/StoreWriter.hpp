// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"
#include "collector/store/CollectorStore.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace krprax::collector {

// Stores records in batches on a thread of its own, so that the thread that answers
// requests never waits for the store (see docs/collector-store.md). Group commit: as soon
// as the batch before is committed, everything queued meanwhile (up to batchCount) is
// committed in one transaction, so clients waiting at once share a commit and nobody waits
// for a timer.
class StoreWriter {
public:
    struct Limits {
        std::size_t batchCount = 256;
        // Records waiting beyond the batch being committed: this many, or this many bytes,
        // and the next one is refused, so that a store that is stuck (its lock held
        // elsewhere) cannot make the collector's memory grow, nor its clients wait, without end.
        std::size_t queuedCount = 256;
        std::size_t queuedBytes = std::size_t{64} * 1024 * 1024;
    };
    // Both run on the writer's thread (`failed` also on the adding thread for a refused
    // record): `stored` once a batch is committed, with the records and their ids;
    // `failed` for each record that could not be stored, with the reason.
    using Stored = std::function<void(const std::vector<Record>& records)>;
    using Failed = std::function<void(const Record& record, const std::string& reason)>;
    // Told once a record is committed (an empty reason) or has failed, after `stored` or
    // `failed` ran for it; on the writer's thread, or on the adding one for a refused record.
    using Done = std::function<void(const std::string& failure)>;

    StoreWriter(CollectorStore& store, Stored stored, Failed failed, Limits limits);
    StoreWriter(CollectorStore& store, Stored stored, Failed failed)
        : StoreWriter(store, std::move(stored), std::move(failed), Limits())
    {
    }
    // Stores what is queued, then ends the thread.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Queues the record and returns at once; `done` is told later.
    void add(Record record, Done done = {});
    // Whether the queue has room for another record now; if not, `resume` is called once
    // (on the writer's thread) when the writer has taken the next batch out of it.
    bool hasRoom(std::function<void()> resume);
    // Returns once every record added before has been stored or has failed.
    void flush();
    // Stores what is queued and ends the thread; a record added later fails.
    void stop();

private:
    struct Queued {
        Record record;
        Done done;
    };
    void run();
    bool full() const;
    static std::size_t bytesOf(const Record& record);

    CollectorStore& store_;
    Stored stored_;
    Failed failed_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Queued> queue_;
    std::vector<std::function<void()>> waitingForRoom_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t added_ = 0, finished_ = 0;  // records queued, and stored or failed
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace krprax::collector
