// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedEvent.hpp"
#include "collector/records/ReceivedRequest.hpp"
#include "collector/records/Record.hpp"
#include "collector/store/CollectorStore.hpp"
#include "collector/store/StoreWriter.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace krprax::collector {

// Everything the collector has seen, kept in its store and readable from any thread.
// Records are stored in batches by a writer thread; observers run there, in order, once
// a record is stored. Only counts and the records waiting for their batch are in memory.
class RequestLog {
public:
    using RecordObserver = std::function<void(const Record&)>;
    using FailureObserver = std::function<void(const Record&, const std::string& reason)>;

    // Throws std::runtime_error, naming the file, for a database that cannot be written.
    RequestLog(const std::string& databasePath, std::chrono::milliseconds lockWait,
               StoreWriter::Limits limits = StoreWriter::Limits());
    ~RequestLog();

    void addConnection();
    // Queues the record for storing; returns at once. `done` is told once it is committed
    // (an empty reason) or has failed, after the observers ran for it.
    void add(Record record, StoreWriter::Done done = {});
    // Whether another record may be queued now; if not, `resume` runs once there is room.
    bool hasRoom(std::function<void()> resume);
    // Returns once every record added before is stored (or has failed).
    void flush() const;
    // Stores what is queued and stops storing; a record added later fails.
    void stop();

    std::vector<ReceivedEvent> events() const;
    std::vector<ReceivedRequest> configRequests() const;
    std::vector<ReceivedRequest> requests() const;
    std::size_t connectionsAccepted() const;
    CollectorStore::Counts counts() const;
    // Records that could not be stored, since this log was made.
    std::size_t storeFailures() const;

    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    void clear();
    // Deletes what was received before `before` (CollectorStore::purge) and counts it out.
    CollectorStore::Counts purge(std::chrono::system_clock::time_point before, const std::atomic<bool>* stop = nullptr);
    void onRecord(RecordObserver observer);
    // Runs for each record that could not be stored, on the thread that found it out.
    void onStoreFailure(FailureObserver observer);

    const CollectorStore& store() const { return store_; }

private:
    bool waitFor(std::size_t CollectorStore::Counts::*which, std::size_t count,
                 std::chrono::milliseconds timeout) const;
    std::vector<ReceivedRequest> requestsOf(const RecordFilter& filter) const;
    void stored(const std::vector<Record>& records);
    void failed(const Record& record, const std::string& reason);

    CollectorStore store_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    CollectorStore::Counts counts_;
    std::size_t connections_ = 0, storeFailures_ = 0;
    std::vector<RecordObserver> observers_;
    std::vector<FailureObserver> failureObservers_;
    mutable StoreWriter writer_;  // last: stopped before what it calls
};

}  // namespace krprax::collector
