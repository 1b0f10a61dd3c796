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

void StoreWriter::add(Record record)
{
    std::size_t bytes = bytesOf(record);
    std::unique_lock<std::mutex> lock(mutex_);
    // With nothing queued or being stored, a record larger than the whole limit is still accepted;
    // otherwise it could never be stored.
    const char* refusal = stopping_ ? "the collector is stopping"
                          : queuedBytes_ > 0 && queuedBytes_ + bytes > limits_.queuedBytes
                              ? "the store is behind by more than its queue holds"
                              : nullptr;
    if (refusal) {
        // The callback runs without the mutex, so it may call back into this writer.
        lock.unlock();
        failed_(record, refusal);
        return;
    }
    queue_.push_back(std::move(record));
    queuedBytes_ += bytes;
    ++added_;
    // Only two moments matter to the writer: the first record ends its idle wait, and a full batch
    // ends its wait for more.
    if (queue_.size() == 1 || queue_.size() >= limits_.batchCount)
        wake_.notify_one();
}

void StoreWriter::flush()
{
    // An observer of stored records runs on the writer: what it could wait for is done.
    if (std::this_thread::get_id() == thread_.get_id())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    // Records added after this point do not prolong the wait, as only the count up to now has to
    // finish.
    std::uint64_t target = added_;
    flushTo_ = std::max(flushTo_, target);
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
        // Stopping ends the loop only once the queue is empty, so what was queued is still stored,
        // batch by batch.
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;  // stopping, and everything stored
        // The batch fills for at most batchDelay, unless someone waits for it.
        auto deadline = std::chrono::steady_clock::now() + limits_.batchDelay;
        wake_.wait_until(lock, deadline,
                         [&] { return stopping_ || queue_.size() >= limits_.batchCount || flushTo_ > finished_; });
        std::vector<Record> batch;
        std::size_t bytes = 0;
        while (!queue_.empty() && batch.size() < limits_.batchCount) {
            // Measured before the move, which may leave the record's strings empty.
            bytes += bytesOf(queue_.front());
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        // Storing and callbacks run unlocked, so add can go on queueing meanwhile.
        lock.unlock();
        std::string failure;
        try {
            store_.add(batch);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure.empty())
            stored_(batch);
        else
            for (const auto& record : batch)
                failed_(record, failure);
        lock.lock();
        // Released only now, so a batch being stored still counts towards the limit, and flush
        // returns after the callbacks have run.
        queuedBytes_ -= bytes;
        finished_ += batch.size();
        done_.notify_all();
    }
}

}  // namespace krprax::collector
