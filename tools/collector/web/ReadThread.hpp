// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace krprax::collector {

// Runs reads of the store, one after the other, on a thread of its own, so that a slow
// read (a large report, a PostgreSQL server gone silent) never holds up the thread that
// answers requests. Jobs not yet started when it is destroyed are dropped; the one running
// is waited for.
class ReadThread {
public:
    ReadThread();
    ~ReadThread();
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    // Queues `job`; what it throws is its own business (it is dropped).
    void post(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace krprax::collector
