// SPDX-License-Identifier: MIT
// A collection service that records every call, in call order, as one line of text naming
// the operation and each field of its record. A test can hold the worker inside its calls
// and wait, without sleeping, for a number of calls.
#pragma once

#include "actor/usage_data_collection_service.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace krprax::test {

std::string describe(const StartupData& data);
std::string describe(const ShutdownData& data);
std::string describe(const UnhandledErrorData& data);
std::string describe(const WarningData& data);
std::string describe(const StartupTimingData& data);
std::string describe(const FunctionUsageData& data);

class RecordingCollectionService : public UsageDataCollectionService {
public:
    void logSessionStart(const StartupData& data) override;
    void logUnhandledError(const UnhandledErrorData& data) override;
    void logWarning(const WarningData& data) override;
    void logSessionStop(const ShutdownData& data) override;
    void logStartupTiming(const StartupTimingData& data) override;
    void logFunctionUsage(const FunctionUsageData& data) override;

    std::vector<std::string> calls() const;
    // True once at least `count` calls have been recorded; false when the timeout passes first.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // From now on every call, once recorded, waits inside until release().
    void holdCalls();
    void release();
    // True once a call is waiting inside; false when the timeout passes first.
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void record(std::string call);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    bool holding_ = false;
    std::size_t callsHeld_ = 0;
};

}  // namespace krprax::test
