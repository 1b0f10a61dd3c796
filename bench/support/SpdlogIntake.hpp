// SPDX-License-Identifier: MIT
// The usual peer: spdlog's asynchronous logger (one worker, blocking when its queue of
// `queueMessages` is full) writing to a null sink, so only its intake is measured.
#pragma once

#include <spdlog/async.h>

#include <cstddef>
#include <memory>
#include <string>

namespace krprax::bench {

class SpdlogIntake {
public:
    explicit SpdlogIntake(std::size_t queueMessages);
    ~SpdlogIntake();
    SpdlogIntake(const SpdlogIntake&) = delete;
    SpdlogIntake& operator=(const SpdlogIntake&) = delete;

    void submit(const std::string& functionPath) { logger_->info("{}", functionPath); }
    // Returns once the worker has taken everything submitted so far.
    void drain();

private:
    std::shared_ptr<spdlog::details::thread_pool> pool_;
    std::shared_ptr<spdlog::async_logger> logger_;
};

}  // namespace krprax::bench
