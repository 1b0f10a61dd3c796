// SPDX-License-Identifier: MIT
#include "support/MutexDequeIntake.hpp"

#include <utility>

namespace krprax::bench {

// Passes messages from submitters to one consumer thread through a deque, with all flags guarded
// by one mutex. The thread is the last member declared, so everything it uses exists before it
// starts.
MutexDequeIntake::MutexDequeIntake(Deliver deliver) : deliver_(std::move(deliver)), consumer_([this] { consume(); }) {}

MutexDequeIntake::~MutexDequeIntake()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    consumer_.join();
}

void MutexDequeIntake::submit(foundation::msg_svc::exchange::MessagePtr message)
{
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back(std::move(message));
    }
    wake_.notify_one();
}

void MutexDequeIntake::drain()
{
    std::unique_lock lock(mutex_);
    // An empty deque is not enough, because the last message is removed before it is delivered.
    emptied_.wait(lock, [this] { return pending_.empty() && !delivering_; });
}

void MutexDequeIntake::consume()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // Checked only between batches: a batch under way is finished first, but messages still
        // pending here are not delivered.
        if (stopping_) {
            return;
        }
        while (!pending_.empty()) {
            const auto message = std::move(pending_.front());
            pending_.pop_front();
            delivering_ = true;
            lock.unlock();
            // Delivered and released here, outside the lock, as a real consumer would.
            deliver_(message);
            lock.lock();
            delivering_ = false;
        }
        emptied_.notify_all();
    }
}

}  // namespace krprax::bench
