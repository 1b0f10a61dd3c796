// SPDX-License-Identifier: MIT
// The process-wide masks of enabled levels, one per logger name. A mask never moves once
// made, so loggers keep a pointer to it and see every later change.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace krprax::platform {

class LoggerRegistry {
public:
    // Usable during static initialisation of any library; lives until the process ends.
    static LoggerRegistry& instance();

    const std::atomic<unsigned>& maskFor(const std::string& loggerName);
    void setMask(const std::string& loggerName, unsigned mask);
    void setAllMasks(unsigned mask);
    // True when the environment enabled some level of some logger.
    bool environmentEnablesLogging() const noexcept { return environmentEnablesLogging_; }

private:
    LoggerRegistry();
    std::atomic<unsigned>& entry(const std::string& loggerName);

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<std::atomic<unsigned>>> masks_;
    unsigned maskForNewNames_ = 0;
    bool environmentEnablesLogging_ = false;
};

}  // namespace krprax::platform
