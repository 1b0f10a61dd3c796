// SPDX-License-Identifier: MIT
// A collection service for benchmarks: does no work of its own, so the worker's cost is
// the intake's; can hold the worker inside one call, so submissions pile up in the queue.
#pragma once

#include "actor/usage_data_collection_service.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace krprax::bench {

class HoldableCollectionService : public UsageDataCollectionService {
public:
    void logSessionStart(const StartupData&) override {}
    void logUnhandledError(const UnhandledErrorData&) override {}
    void logWarning(const WarningData&) override { waitWhileHeld(); }
    void logSessionStop(const ShutdownData&) override {}
    void logStartupTiming(const StartupTimingData&) override {}
    void logFunctionUsage(const FunctionUsageData&) override {}

    // The next warning holds the worker until release(); returns once it does.
    void holdAtNextWarning(const std::function<void()>& sendWarning);
    void release();

private:
    void waitWhileHeld();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool held_ = false;
};

}  // namespace krprax::bench
