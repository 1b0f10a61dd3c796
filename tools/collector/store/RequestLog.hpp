// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedEvent.hpp"
#include "collector/records/ReceivedRequest.hpp"
#include "collector/records/Record.hpp"
#include "collector/store/CollectorStore.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace krprax::collector {

// Everything the collector has seen, kept in its store and readable from any thread;
// observers run on the recording thread, outside the lock. Only counts are held in memory.
class RequestLog {
public:
    using RecordObserver = std::function<void(const Record&)>;

    explicit RequestLog(const std::string& databasePath);

    void addConnection();
    // Stores the record, gives it its id and tells the observers.
    void add(Record& record);

    std::vector<ReceivedEvent> events() const;
    std::vector<ReceivedRequest> configRequests() const;
    std::vector<ReceivedRequest> requests() const;
    std::size_t connectionsAccepted() const;
    CollectorStore::Counts counts() const;

    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    void clear();
    void onRecord(RecordObserver observer);

    const CollectorStore& store() const { return store_; }

private:
    bool waitFor(std::size_t CollectorStore::Counts::*which, std::size_t count,
                 std::chrono::milliseconds timeout) const;
    std::vector<ReceivedRequest> requestsOf(const RecordFilter& filter) const;

    CollectorStore store_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    CollectorStore::Counts counts_;
    std::size_t connections_ = 0;
    std::vector<RecordObserver> observers_;
};

}  // namespace krprax::collector
