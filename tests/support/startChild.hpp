// SPDX-License-Identifier: MIT
// Starts a program as a child of a test that ends with the test's process: a test killed
// (kill -9, a crash, ctest's time-out) leaves no server or browser it started running.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krprax::test {

struct ChildStart {
    std::string program;                 // a path; argv[0] too
    std::vector<std::string> arguments;  // after argv[0]
    // The child's whole environment ("NAME=value"); this process's when not given.
    std::optional<std::vector<std::string>> environment;
    // {ours, the child's}: each descriptor of ours the child has as the other number. A
    // standard stream (0, 1, 2) not named here reads or writes /dev/null; no other
    // descriptor of ours stays open in the child.
    std::vector<std::pair<int, int>> descriptors;
    std::string workingDirectory;  // this process's when empty
    bool ownProcessGroup = false;  // so that a signal to the group reaches its own children too
};

// The child's pid; throws std::runtime_error naming the program if it cannot be run. The
// caller waits for it (waitpid) as for any child, on any thread; the child has the signal
// mask of the thread that called this. It is killed (SIGKILL) when this process ends before
// it, however it ends.
pid_t startChild(const ChildStart& start);

}  // namespace krprax::test
