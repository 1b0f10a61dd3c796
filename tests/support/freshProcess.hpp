// SPDX-License-Identifier: MIT
// Runs a scenario in a child process of its own (a re-executed test program), so that
// process-wide state, such as the service lifecycle that runs once per process, starts
// fresh even when the whole test program runs in one process. Inside the scenario,
// requireThat ends the child with the reason on stderr, which the parent then shows. A
// sanitizer report in the child fails the scenario too, since ending the child at once
// skips the sanitizers' own exit-time verdict.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#define EXPECT_IN_FRESH_PROCESS(...) KRPRAX_EXPECT_IN_FRESH_PROCESS_SHOWING_NO("Sanitizer|runtime error:", __VA_ARGS__)

// The same, and nothing the scenario writes may match `forbidden` (a regular expression)
// either.
#define EXPECT_IN_FRESH_PROCESS_SHOWING_NONE_OF(forbidden, ...)                                                        \
    KRPRAX_EXPECT_IN_FRESH_PROCESS_SHOWING_NO("Sanitizer|runtime error:|" forbidden, __VA_ARGS__)

#define KRPRAX_EXPECT_IN_FRESH_PROCESS_SHOWING_NO(pattern, ...)                                                        \
    do {                                                                                                               \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
        EXPECT_EXIT(                                                                                                   \
            {                                                                                                          \
                (__VA_ARGS__)();                                                                                       \
                std::_Exit(0);                                                                                         \
            },                                                                                                         \
            ::testing::ExitedWithCode(0), ::testing::Not(::testing::ContainsRegex(pattern)));                          \
    } while (false)

namespace krprax::test {

// Ends the child process with exit code 1 and `what` on stderr unless `condition` holds.
void requireThat(bool condition, const std::string& what);

}  // namespace krprax::test
