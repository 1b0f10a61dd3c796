// SPDX-License-Identifier: MIT
#include "collector/web/ReadThread.hpp"

#include <exception>
#include <iostream>
#include <utility>

namespace krprax::collector {

// Runs posted jobs in order on one thread, the queue and the stop flag sharing one mutex. That
// mutex is released while a job runs, so other threads can post meanwhile.
ReadThread::ReadThread() : thread_([this] { run(); }) {}

ReadThread::~ReadThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void ReadThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The job the destructor waits for may itself post; what it posts then is dropped, as run
        // takes no further job.
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ReadThread::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            std::cerr << "collector: a read of the store failed: " << e.what() << '\n';
        }
        job = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace krprax::collector
