// SPDX-License-Identifier: MIT
// What the actor calls on the worker thread, one call per message.
#pragma once

#include "actor/collection_records.hpp"

class UsageDataCollectionService {
public:
    virtual ~UsageDataCollectionService() = default;
    virtual void logSessionStart(const StartupData& data) = 0;
    virtual void logUnhandledError(const UnhandledErrorData& data) = 0;
    virtual void logWarning(const WarningData& data) = 0;
    virtual void logSessionStop(const ShutdownData& data) = 0;
    virtual void logStartupTiming(const StartupTimingData& data) = 0;
    virtual void logFunctionUsage(const FunctionUsageData& data) = 0;
};
