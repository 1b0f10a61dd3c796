// SPDX-License-Identifier: MIT
#include "collector/store/StoreWriter.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace krprax::collector {

// The thread starts in the last initialiser; thread_ is declared last, so run() finds the mutex,
// queue and counters already built.
StoreWriter::StoreWriter(CollectorStore& store, Stored stored, Failed failed, Limits limits)
    : store_(store), stored_(std::move(stored)), failed_(std::move(failed)), limits_(limits), thread_([this] { run(); })
{
}

StoreWriter::~StoreWriter()
{
    stop();
}

// An estimate used for the queue limit. It depends on sizes alone, so add and run get the same
// figure for a record and queuedBytes_ returns to zero.
std::size_t StoreWriter::bytesOf(const Record& record)
{
    std::size_t bytes = sizeof record + record.request.body.size() + record.document.size();
    if (record.event)
        bytes += record.event->eventData.size() * 3;  // the text and its tree
    return bytes;
}

// The bytes count the batch being committed too: its records are in memory as well.
bool StoreWriter::full() const
{
    return queue_.size() >= limits_.queuedCount || queuedBytes_ >= limits_.queuedBytes;
}

void StoreWriter::add(Record record, Done done)
{
    std::size_t bytes = bytesOf(record);
    std::unique_lock<std::mutex> lock(mutex_);
    const char* refusal =
        stopping_ ? "the collector is stopping"
        : queue_.size() >= limits_.queuedCount || (queuedBytes_ > 0 && queuedBytes_ + bytes > limits_.queuedBytes)
            ? "the store is behind by more than its queue holds"
            : nullptr;
    if (refusal) {
        lock.unlock();
        failed_(record, refusal);
        if (done)
            done(refusal);
        return;
    }
    queue_.push_back({std::move(record), std::move(done)});
    queuedBytes_ += bytes;
    ++added_;
    if (queue_.size() == 1)
        wake_.notify_one();
}

bool StoreWriter::hasRoom(std::function<void()> resume)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!full() || stopping_)
        return true;  // a record added while stopping is refused, and its client told
    waitingForRoom_.push_back(std::move(resume));
    return false;
}

void StoreWriter::flush()
{
    // An observer of stored records runs on the writer: what it could wait for is done.
    if (std::this_thread::get_id() == thread_.get_id())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t target = added_;
    wake_.notify_one();
    done_.wait(lock, [&] { return finished_ >= target; });
}

void StoreWriter::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void StoreWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            // Stopping, and everything stored: whoever still waits for room reads on, and
            // is refused.
            auto waiting = std::exchange(waitingForRoom_, {});
            lock.unlock();
            for (auto& resume : waiting)
                resume();
            return;
        }
        // Whatever queued while the batch before was committed goes at once: the clients
        // waiting share this commit.
        std::vector<Record> batch;
        std::vector<Done> dones;
        batch.reserve(std::min(queue_.size(), limits_.batchCount));
        dones.reserve(batch.capacity());
        std::size_t bytes = 0;
        while (!queue_.empty() && batch.size() < limits_.batchCount) {
            bytes += bytesOf(queue_.front().record);
            batch.push_back(std::move(queue_.front().record));
            dones.push_back(std::move(queue_.front().done));
            queue_.pop_front();
        }
        auto waiting = full() ? std::vector<std::function<void()>>() : std::exchange(waitingForRoom_, {});
        lock.unlock();
        for (auto& resume : waiting)
            resume();
        std::string failure;
        try {
            store_.add(batch);
        } catch (const std::exception& e) {
            failure = e.what();
            if (failure.empty())
                failure = "the store failed";
        }
        if (failure.empty())
            stored_(batch);
        else
            for (const auto& record : batch)
                failed_(record, failure);
        for (auto& done : dones)
            if (done)
                done(failure);
        lock.lock();
        queuedBytes_ -= bytes;
        finished_ += batch.size();
        done_.notify_all();
        if (!waitingForRoom_.empty() && !full()) {
            auto freed = std::exchange(waitingForRoom_, {});
            lock.unlock();
            for (auto& resume : freed)
                resume();
            lock.lock();
        }
    }
}

}  // namespace krprax::collector
