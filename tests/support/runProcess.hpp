// SPDX-License-Identifier: MIT
// Runs a program as a separate process with a deadline and captures what it writes.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace krprax::test {

struct ProcessResult {
    int exitCode = -1;      // -1 when it did not exit normally
    bool timedOut = false;  // killed at the deadline
    std::string out, err;
};

// `environment` entries are added to (or replace) this process's environment; an empty
// value removes the variable. The child starts in `workingDirectory` when it is not empty.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& workingDirectory = {},
                         std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace krprax::test
