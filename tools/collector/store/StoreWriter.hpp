// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"
#include "collector/store/CollectorStore.hpp"

#include <chrono>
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
// requests never waits for the store (see docs/collector-store.md). A batch is committed
// once it holds batchCount records or its first record has waited batchDelay, whichever
// comes first; a flush or a stop commits at once.
class StoreWriter {
public:
    struct Limits {
        std::size_t batchCount = 256;
        std::chrono::milliseconds batchDelay{20};
        // Records waiting beyond this many bytes are refused, so that a store that is stuck
        // (its lock held elsewhere) cannot make the collector's memory grow without end.
        std::size_t queuedBytes = std::size_t{64} * 1024 * 1024;
    };
    // Both run on the writer's thread (`failed` also on the adding thread for a refused
    // record): `stored` once a batch is committed, with the records and their ids;
    // `failed` for each record that could not be stored, with the reason.
    using Stored = std::function<void(const std::vector<Record>& records)>;
    using Failed = std::function<void(const Record& record, const std::string& reason)>;

    StoreWriter(CollectorStore& store, Stored stored, Failed failed, Limits limits);
    StoreWriter(CollectorStore& store, Stored stored, Failed failed)
        : StoreWriter(store, std::move(stored), std::move(failed), Limits())
    {
    }
    // Stores what is queued, then ends the thread.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Queues the record and returns at once.
    void add(Record record);
    // Returns once every record added before has been stored or has failed.
    void flush();
    // Stores what is queued and ends the thread; a record added later fails.
    void stop();

private:
    void run();
    static std::size_t bytesOf(const Record& record);

    CollectorStore& store_;
    Stored stored_;
    Failed failed_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Record> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t added_ = 0, finished_ = 0;  // records queued, and stored or failed
    std::uint64_t flushTo_ = 0;               // commit at once until finished_ reaches it
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace krprax::collector
