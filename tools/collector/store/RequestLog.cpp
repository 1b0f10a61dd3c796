// SPDX-License-Identifier: MIT
#include "collector/store/RequestLog.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

namespace krprax::collector {

namespace {

// An observer that throws must not end the writer, nor keep the others from the record.
template <typename Observer, typename... Arguments>
void tell(const std::vector<Observer>& observers, const Arguments&... arguments)
{
    for (const auto& observer : observers) {
        try {
            observer(arguments...);
        } catch (const std::exception& e) {
            std::cerr << "collector: an observer of the records failed: " << e.what() << '\n';
        }
    }
}

}  // namespace

// The comma runs checkWritable() before counts(), so a database that cannot be written throws
// before writer_ is made. The counts start from what the database already holds, not from zero.
// The callbacks capture this, which works because writer_ is the last member and is built after
// all they use.
RequestLog::RequestLog(const std::string& databasePath, std::chrono::milliseconds lockWait, StoreWriter::Limits limits)
    : store_(databasePath, lockWait), counts_((store_.checkWritable(), store_.counts())),
      writer_(
          store_, [this](const std::vector<Record>& records) { stored(records); },
          [this](const Record& record, const std::string& reason) { failed(record, reason); }, limits)
{
}

RequestLog::~RequestLog()
{
    stop();
}

void RequestLog::flush() const
{
    writer_.flush();
}

void RequestLog::stop()
{
    writer_.stop();
}

void RequestLog::addConnection()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
}

void RequestLog::add(Record record, StoreWriter::Done done)
{
    writer_.add(std::move(record), std::move(done));
}

bool RequestLog::hasRoom(std::function<void()> resume)
{
    return writer_.hasRoom(std::move(resume));
}

// Called by writer_ with a batch that is already stored.
void RequestLog::stored(const std::vector<Record>& records)
{
    // Observers first, so that whoever waits for a count finds them done with its records.
    std::vector<RecordObserver> observers;
    {
        // The observers are copied under the lock and called without it, so one that calls
        // counts() or onRecord() does not deadlock on mutex_. An observer added meanwhile first
        // sees a later batch.
        std::lock_guard<std::mutex> lock(mutex_);
        observers = observers_;
    }
    for (const auto& record : records)
        tell(observers, record);
    {
        // One lock covers the whole batch, so counts() never shows part of it: three events and
        // one config request raise requests by 4, events by 3 and configRequests by 1 together.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& record : records) {
            ++counts_.requests;
            switch (record.kind) {
            case Record::Kind::Event: ++counts_.events; break;
            case Record::Kind::Config: ++counts_.configRequests; break;
            case Record::Kind::Refused: ++counts_.refused; break;
            }
        }
    }
    // Wakes all waiters, as each may wait for a different counter or number.
    changed_.notify_all();
}

// Leaves counts_ alone, so a record that failed never helps to satisfy waitFor(). The failure is
// counted before the observers run, so they already find it in storeFailures().
void RequestLog::failed(const Record& record, const std::string& reason)
{
    std::vector<FailureObserver> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++storeFailures_;
        observers = failureObservers_;
    }
    tell(observers, record, reason);
}

std::vector<ReceivedEvent> RequestLog::events() const
{
    // Records still queued are not in the store yet; without this the result would miss them.
    flush();
    std::vector<ReceivedEvent> events;
    store_.forEach({Record::Kind::Event, {}, {}}, [&](const Record& record) {
        // The dereference relies on the filter above, which lets only event records through.
        events.push_back(*record.event);
        events.back().request = record.request;
    });
    return events;
}

std::vector<ReceivedRequest> RequestLog::requestsOf(const RecordFilter& filter) const
{
    flush();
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
    // An empty filter selects records of every kind, refused ones included.
    return requestsOf({});
}

std::size_t RequestLog::connectionsAccepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::size_t RequestLog::storeFailures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return storeFailures_;
}

CollectorStore::Counts RequestLog::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

// The member pointer picks the counter to watch. The condition is tested before sleeping, and
// counts_ includes what the database held at the start: with 5 events already stored, waiting for
// 5 returns true at once. False means the timeout passed first.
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
    // Records queued before the call are stored first, so they are deleted too instead of turning
    // up after the clear.
    flush();
    store_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    // storeFailures_ is kept, as it counts since this log was made.
    counts_ = {};
    connections_ = 0;
}

CollectorStore::Counts RequestLog::purge(std::chrono::system_clock::time_point before, const std::atomic<bool>* stop)
{
    // Runs without mutex_, since a purge can take many steps and stored() needs that lock to count
    // new records meanwhile.
    CollectorStore::Counts purged = store_.purge(before, stop);
    std::lock_guard<std::mutex> lock(mutex_);
    // Another collector on the database may have stored some of them: never below zero.
    auto less = [](std::size_t& count, std::size_t taken) { count -= std::min(count, taken); };
    // With 3 counted and 5 deleted, less() takes 3 and leaves 0; a plain 3 - 5 would wrap to a
    // huge unsigned number.
    less(counts_.requests, purged.requests);
    less(counts_.events, purged.events);
    less(counts_.configRequests, purged.configRequests);
    less(counts_.refused, purged.refused);
    return purged;
}

// Records stored earlier are not replayed to a new observer.
void RequestLog::onRecord(RecordObserver observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(std::move(observer));
}

void RequestLog::onStoreFailure(FailureObserver observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failureObservers_.push_back(std::move(observer));
}

}  // namespace krprax::collector
