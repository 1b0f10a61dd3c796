// SPDX-License-Identifier: MIT
// The textbook intake, as the baseline: a mutex, a deque and a condition variable
// notified for every event; its consumer hands each message to `deliver` (outside the
// lock), so it can do the same work per message as the intake it is compared with.
#pragma once

#include <krprax/host/exchange.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace krprax::bench {

class MutexDequeIntake {
public:
    using Deliver = std::function<void(const foundation::msg_svc::exchange::MessagePtr&)>;

    explicit MutexDequeIntake(Deliver deliver);
    ~MutexDequeIntake();
    MutexDequeIntake(const MutexDequeIntake&) = delete;
    MutexDequeIntake& operator=(const MutexDequeIntake&) = delete;

    void submit(foundation::msg_svc::exchange::MessagePtr message);
    // Returns once the consumer has delivered everything submitted so far.
    void drain();

private:
    void consume();

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable emptied_;
    std::deque<foundation::msg_svc::exchange::MessagePtr> pending_;
    bool delivering_ = false;
    bool stopping_ = false;
    std::thread consumer_;
};

}  // namespace krprax::bench
