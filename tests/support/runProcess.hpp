// SPDX-License-Identifier: MIT
// Runs a program as a separate process with a deadline and captures what it writes.
#pragma once

#include <chrono>
#include <functional>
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
// `whileRunning`, when given, runs on a thread of its own once the child started (to signal
// it, for instance) while its output is read; it must return before the deadline.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& workingDirectory = {},
                         std::chrono::milliseconds deadline = std::chrono::seconds(60),
                         const std::function<void(int pid)>& whileRunning = {});

}  // namespace krprax::test
