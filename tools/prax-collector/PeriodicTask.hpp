// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace krprax::collector::program {

// Runs a task on a thread of its own at once and then every `period`; in between the
// thread sleeps until the period is over or it is stopped, and wakes for nothing else.
// The task is given the flag that stopping sets, so a long run can end early.
class PeriodicTask {
public:
    using Task = std::function<void(const std::atomic<bool>& stopping)>;
    PeriodicTask(std::chrono::milliseconds period, Task task);
    // Sets the task's flag and waits for a run in progress to end.
    ~PeriodicTask();
    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;

private:
    void run();

    std::chrono::milliseconds period_;
    Task task_;
    std::mutex mutex_;
    std::condition_variable stop_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace krprax::collector::program
