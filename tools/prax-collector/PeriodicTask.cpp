// SPDX-License-Identifier: MIT
#include "PeriodicTask.hpp"

#include <utility>

namespace krprax::collector::program {

PeriodicTask::PeriodicTask(std::chrono::milliseconds period, Task task)
    : period_(period), task_(std::move(task)), thread_([this] { run(); })
{
}

PeriodicTask::~PeriodicTask()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_one();
    thread_.join();
}

void PeriodicTask::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_.load()) {
        lock.unlock();
        task_(stopping_);
        lock.lock();
        auto next = std::chrono::steady_clock::now() + period_;
        stop_.wait_until(lock, next, [&] { return stopping_.load(); });
    }
}

}  // namespace krprax::collector::program
