// SPDX-License-Identifier: MIT
#include "platform/diagnostic_logger/LoggerRegistry.hpp"

#include <krprax/platform/control.hpp>

#include <cstdlib>
#include <iostream>

namespace krprax::platform {

// Decides which levels each logger name has enabled. At first use the constructor lays
// KRPRAX_LOG_LEVELS over the built-in HTTP default and fills the map; after that loggers fetch
// their mask through maskFor, and the setters store into the same atomics. The mutex guards the
// map and the mask for new names, while the masks are atomic so that a logger can read its own
// without the lock.
LoggerRegistry& LoggerRegistry::instance()
{
    // Never destroyed: loggers of other libraries may still be written during exit.
    static LoggerRegistry* const registry = new LoggerRegistry();
    return *registry;
}

LoggerRegistry::LoggerRegistry()
{
    // The HTTP client's failures are what a first run needs to see, so they are on unless
    // the environment says otherwise; a "*" there covers them too.
    LogLevels levels;
    levels.masks[httpLoggerName] = httpFailureLevel;
    if (const char* text = std::getenv("KRPRAX_LOG_LEVELS")) {
        const LogLevels fromEnvironment = parseLogLevels(text);
        for (const std::string& entry : fromEnvironment.rejected) {
            std::cerr << "krprax: ignoring KRPRAX_LOG_LEVELS entry '" << entry << "' (expected NAME=MASK)\n";
        }
        // A "*" drops the HTTP default before the named entries go in: "prax=1,*=17" gives prax 1
        // and http 17, while "prax=1" alone leaves http at 16.
        if (fromEnvironment.everyLogger) {
            levels.masks.clear();
            levels.everyLogger = fromEnvironment.everyLogger;
        }
        for (const auto& [name, mask] : fromEnvironment.masks) {
            levels.masks[name] = mask;
        }
        // Counts the environment's masks only, not the HTTP default, so "prax=0" leaves this
        // false.
        environmentEnablesLogging_ = fromEnvironment.everyLogger.value_or(0) != 0;
        for (const auto& [name, mask] : fromEnvironment.masks) {
            environmentEnablesLogging_ = environmentEnablesLogging_ || mask != 0;
        }
    }
    maskForNewNames_ = levels.everyLogger.value_or(0);
    for (const auto& [name, mask] : levels.masks) {
        entry(name).store(mask);
    }
}

// Callers other than the constructor must hold mutex_. A new name gets a null pointer from the map
// first, then a mask starting at maskForNewNames_.
std::atomic<unsigned>& LoggerRegistry::entry(const std::string& loggerName)
{
    std::unique_ptr<std::atomic<unsigned>>& mask = masks_[loggerName];
    if (!mask) {
        mask = std::make_unique<std::atomic<unsigned>>(maskForNewNames_);
    }
    return *mask;
}

const std::atomic<unsigned>& LoggerRegistry::maskFor(const std::string& loggerName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entry(loggerName);
}

void LoggerRegistry::setMask(const std::string& loggerName, unsigned mask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entry(loggerName).store(mask, std::memory_order_relaxed);
}

void LoggerRegistry::setAllMasks(unsigned mask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    maskForNewNames_ = mask;
    for (auto& entry : masks_) {
        entry.second->store(mask, std::memory_order_relaxed);
    }
}

}  // namespace krprax::platform
