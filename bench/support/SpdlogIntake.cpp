// SPDX-License-Identifier: MIT
#include "support/SpdlogIntake.hpp"

#include <spdlog/sinks/null_sink.h>

#include <thread>

namespace krprax::bench {

// Sends messages through an asynchronous spdlog logger with a single worker thread. The pool is
// held here because the logger itself keeps only a weak reference to it.
SpdlogIntake::SpdlogIntake(std::size_t queueMessages)
    : pool_(std::make_shared<spdlog::details::thread_pool>(queueMessages, 1)),
      logger_(std::make_shared<spdlog::async_logger>("intake", std::make_shared<spdlog::sinks::null_sink_mt>(), pool_,
                                                     spdlog::async_overflow_policy::block))
{
}

SpdlogIntake::~SpdlogIntake() = default;

void SpdlogIntake::drain()
{
    // An empty queue means the last message was taken, though the worker may still be processing
    // it.
    while (pool_->queue_size() != 0) {
        std::this_thread::yield();
    }
}

}  // namespace krprax::bench
