// SPDX-License-Identifier: MIT
// A worker that stop let go may still log while the process exits, up to its very end,
// after the statics the platform's libraries made while loading have been destroyed
// (Boost.Log's attribute name repository among them). A destructor function of this
// program runs there, last of all, and makes a logger and writes records through the
// platform's stderr sink, as such a worker does; under AddressSanitizer a freed static
// reached on that path is reported, elsewhere it may crash.
#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/platform/control.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

using foundation::core::log::diagnostic_logger;
using krprax::platform::httpFailureLevel;
using krprax::platform::httpLoggerName;

// Set only by the scenario: the destructor function runs in every process of this program.
std::atomic<bool> logAtTheEndOfExit{false};

// Made while the process runs, as the worker's loggers are; never destroyed.
const diagnostic_logger& earlyLogger()
{
    static const auto* const logger = new diagnostic_logger(httpLoggerName);
    return *logger;
}

__attribute__((destructor)) void logAfterTheLoadTimeStaticsAreGone()
{
    if (!logAtTheEndOfExit.load()) {
        return;
    }
    earlyLogger().log(httpFailureLevel, "written at the end of exit by a logger made before");
    // Made here, as the HTTP client makes its logger at its first failure.
    static const auto* const late = new diagnostic_logger(httpLoggerName);
    late->log(httpFailureLevel, "written at the end of exit by a logger made there");
}

TEST(LoggingAtExit, ALoggerMadeAndWrittenAfterTheLoadTimeStaticsAreDestroyedStillWorks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The stderr sink as it is at start: the HTTP client's records only.
            earlyLogger().log(httpFailureLevel, "written while the process runs");
            logAtTheEndOfExit.store(true);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(testing::ContainsRegex("by a logger made before"),
                       testing::ContainsRegex("by a logger made there"),
                       testing::Not(testing::ContainsRegex("Sanitizer|runtime error:"))));
}

}  // namespace
