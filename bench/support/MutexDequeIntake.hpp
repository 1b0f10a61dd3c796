// The textbook intake, as the baseline: a mutex, a deque and a condition variable
// notified for every event; its consumer only releases the messages.
#pragma once

#include "host/exchange.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace krprax::bench {

class MutexDequeIntake {
public:
    MutexDequeIntake();
    ~MutexDequeIntake();
    MutexDequeIntake(const MutexDequeIntake&) = delete;
    MutexDequeIntake& operator=(const MutexDequeIntake&) = delete;

    void submit(foundation::msg_svc::exchange::MessagePtr message);
    // Returns once the consumer has taken everything submitted so far.
    void drain();

private:
    void consume();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable emptied_;
    std::deque<foundation::msg_svc::exchange::MessagePtr> pending_;
    bool stopping_ = false;
    std::thread consumer_;
};

}  // namespace krprax::bench
