// SPDX-License-Identifier: MIT
// Runs the kit: each behaviour alone in a process of its own, then one line saying how many
// of the behaviours the library relies on hold. In a behaviour's own process, and when
// GoogleTest is only asked for the list, it is a plain GoogleTest program.
#include "runEachBehaviourAlone.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // As given: InitGoogleTest takes its flags out, and each behaviour's process gets them too.
    const std::vector<std::string> arguments(argv, argv + argc);
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* behaviour = std::getenv(krprax::conformance::behaviourVariable)) {
        // Ends with the kit: killed by its own caller's time-out, the kit leaves no behaviour
        // running on behind it (each has a process group of its own, out of the caller's reach).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char* kit = std::getenv(krprax::conformance::kitVariable);
        if (kit != nullptr && std::to_string(::getppid()) != kit) {
            return 1;  // the kit ended before this could be asked to
        }
        ::testing::GTEST_FLAG(filter) = behaviour;
        return RUN_ALL_TESTS();
    }
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    return krprax::conformance::runEachBehaviourAlone(arguments);
}
