// SPDX-License-Identifier: MIT
#include "support/RecordingCollectionService.hpp"

#include <sstream>
#include <utility>

namespace krprax::test {

namespace {

// Turns each service call into one line of text and stores it under a lock, so that a test thread
// can read or await calls made on another thread. The log methods all format with describe and
// pass the line to record, which appends it and, while holding_ is set, blocks the caller until
// release. mutex_ guards the list, the flag and the count of held calls, and the one condition
// variable changed_ serves every wait on them.
std::string joined(const std::set<std::string>& items)
{
    std::string text = "{";
    for (const auto& item : items) {
        // The opening brace makes the size 1, so the first item gets no comma: a and b give {a,b},
        // and an empty set gives {}.
        text += (text.size() > 1 ? "," : "") + item;
    }
    return text + "}";
}

}  // namespace

std::string describe(const StartupData& data)
{
    // Values go in unescaped, so one that contains a space can look like a further field.
    return "logSessionStart(sessionKey=" + data.sessionKey + " licenseNumber=" + data.licenseNumber +
           " entitlementId=" + data.entitlementId + " kavlorVersion=" + data.kavlorVersion +
           " releaseFamily=" + data.releaseFamily + " osPlatform=" + data.osPlatform + " osVersion=" + data.osVersion +
           " machineHash=" + data.machineHash + " ipAddresses=" + joined(data.ipAddresses) + ")";
}

std::string describe(const ShutdownData& data)
{
    return "logSessionStop(sessionKey=" + data.sessionKey + " chosen=" + (data.chosen ? "true" : "false") +
           " products=" + joined(data.products) + " entitlementId=" + data.entitlementId +
           " machineHash=" + data.machineHash + " kavlorVersion=" + data.kavlorVersion + ")";
}

std::string describe(const UnhandledErrorData& data)
{
    return "logUnhandledError(sessionKey=" + data.sessionKey + " errorId=" + data.errorId +
           " errorMessage=" + data.errorMessage + " functionName=" + data.functionName + ")";
}

std::string describe(const WarningData& data)
{
    return "logWarning(sessionKey=" + data.sessionKey + " warningId=" + data.warningId +
           " warningMessage=" + data.warningMessage + ")";
}

std::string describe(const StartupTimingData& data)
{
    // A new stream takes the global locale, so the form of streamed numbers follows it.
    std::ostringstream text;
    text << "logStartupTiming(sessionKey=" << data.sessionKey << " total=" << data.total << " item=" << data.item
         << " gap=" << data.gap << " depth=" << data.depth << " name=" << data.name << ")";
    return text.str();
}

std::string describe(const FunctionUsageData& data)
{
    return "logFunctionUsage(sessionKey=" + data.sessionKey + " functionPath=" + data.functionPath + ")";
}

void RecordingCollectionService::logSessionStart(const StartupData& data)
{
    record(describe(data));
}

void RecordingCollectionService::logUnhandledError(const UnhandledErrorData& data)
{
    record(describe(data));
}

void RecordingCollectionService::logWarning(const WarningData& data)
{
    record(describe(data));
}

void RecordingCollectionService::logSessionStop(const ShutdownData& data)
{
    record(describe(data));
}

void RecordingCollectionService::logStartupTiming(const StartupTimingData& data)
{
    record(describe(data));
}

void RecordingCollectionService::logFunctionUsage(const FunctionUsageData& data)
{
    record(describe(data));
}

std::vector<std::string> RecordingCollectionService::calls() const
{
    // The copy is made under the lock, so the caller can go through it while further calls arrive.
    const std::lock_guard lock(mutex_);
    return calls_;
}

bool RecordingCollectionService::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so calls recorded earlier count and a number already
    // reached returns at once.
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void RecordingCollectionService::holdCalls()
{
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

void RecordingCollectionService::release()
{
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    // Wakes all waiters, since they wait for different conditions on the same variable. The flag
    // was changed under the lock, so none can miss it.
    changed_.notify_all();
}

bool RecordingCollectionService::waitUntilHeld(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return callsHeld_ > 0; });
}

void RecordingCollectionService::record(std::string call)
{
    std::unique_lock lock(mutex_);
    // Stored before any holding, so a held call already shows in calls() and counts for
    // waitForCalls.
    calls_.push_back(std::move(call));
    if (holding_) {
        ++callsHeld_;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets the test read the calls and call release()
        // meanwhile.
        changed_.wait(lock, [&] { return !holding_; });
        --callsHeld_;
    }
    changed_.notify_all();
}

}  // namespace krprax::test
