// SPDX-License-Identifier: MIT
#include "collector/store/RequestLog.hpp"

#include <utility>

namespace krprax::collector {

RequestLog::RequestLog(const std::string& databasePath) : store_(databasePath), counts_(store_.counts()) {}

void RequestLog::addConnection()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
}

void RequestLog::add(Record& record)
{
    record.id = store_.add(record);
    std::vector<RecordObserver> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_.requests;
        switch (record.kind) {
        case Record::Kind::Event: ++counts_.events; break;
        case Record::Kind::Config: ++counts_.configRequests; break;
        case Record::Kind::Refused: ++counts_.refused; break;
        }
        observers = observers_;
    }
    changed_.notify_all();
    for (const auto& observer : observers)
        observer(record);
}

std::vector<ReceivedEvent> RequestLog::events() const
{
    std::vector<ReceivedEvent> events;
    store_.forEach({Record::Kind::Event, {}, {}}, [&](const Record& record) {
        events.push_back(*record.event);
        events.back().request = record.request;
    });
    return events;
}

std::vector<ReceivedRequest> RequestLog::requestsOf(const RecordFilter& filter) const
{
    std::vector<ReceivedRequest> requests;
    store_.forEach(filter, [&](const Record& record) { requests.push_back(record.request); });
    return requests;
}

std::vector<ReceivedRequest> RequestLog::configRequests() const
{
    return requestsOf({Record::Kind::Config, {}, {}});
}

std::vector<ReceivedRequest> RequestLog::requests() const
{
    return requestsOf({});
}

std::size_t RequestLog::connectionsAccepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

CollectorStore::Counts RequestLog::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

bool RequestLog::waitFor(std::size_t CollectorStore::Counts::*which, std::size_t count,
                         std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return counts_.*which >= count; });
}

bool RequestLog::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor(&CollectorStore::Counts::events, count, timeout);
}

bool RequestLog::waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor(&CollectorStore::Counts::configRequests, count, timeout);
}

bool RequestLog::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor(&CollectorStore::Counts::requests, count, timeout);
}

void RequestLog::clear()
{
    store_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    counts_ = {};
    connections_ = 0;
}

void RequestLog::onRecord(RecordObserver observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(std::move(observer));
}

}  // namespace krprax::collector
