// SPDX-License-Identifier: MIT
// The stderr sink: time, logger name, level and message, one record per line. On at start
// only when KRPRAX_LOG_LEVELS enables some level.
#pragma once

#include <boost/log/sinks/sink.hpp>
#include <boost/shared_ptr.hpp>

#include <mutex>

namespace krprax::platform {

class StderrLogging {
public:
    static StderrLogging& instance();
    void enable(bool enabled);

private:
    StderrLogging();

    std::mutex mutex_;
    boost::shared_ptr<boost::log::sinks::sink> sink_;
};

}  // namespace krprax::platform
