// SPDX-License-Identifier: MIT
// The stderr sink: time, logger name, level and message, one record per line. On at start
// for every logger when KRPRAX_LOG_LEVELS enables some level; otherwise for the loggers
// the defaults enable only (the HTTP client's), so a host or test that turns a logger on
// to capture its records does not also get them on stderr.
#pragma once

#include <boost/log/sinks/sink.hpp>
#include <boost/shared_ptr.hpp>

#include <mutex>

namespace krprax::platform {

class StderrLogging {
public:
    static StderrLogging& instance();
    // For every logger, or for none.
    void enable(bool enabled);

private:
    StderrLogging();
    void install(bool everyLogger);

    std::mutex mutex_;
    boost::shared_ptr<boost::log::sinks::sink> sink_;
};

}  // namespace krprax::platform
