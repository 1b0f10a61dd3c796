// SPDX-License-Identifier: MIT
// Runs part of a scenario in a child made by fork(), the way a host forks while the service
// runs. The child is a copy of a threaded process: only the forking thread goes on there,
// and a lock another thread held at the fork stays held. So the child's part may use no
// test framework and no stdio; it reports a failure with failInForkedChild.
#pragma once

#include <chrono>
#include <functional>

namespace krprax::test {

// True once the child has exited with code 0, which it does when `body` returns. A child
// still running at the deadline is killed, and the scenario fails there (requireThat).
bool runInForkedChild(const std::function<void()>& body, std::chrono::milliseconds deadline);

// In the child: writes `what` to stderr with write(2) and exits with code 1.
[[noreturn]] void failInForkedChild(const char* what);

// In the child: ends it as a program ends, through exit with code 0, so that every exit-time
// handler runs there, the libraries' and the test program's. LeakSanitizer's check is
// skipped: it would count as leaked what the threads left in the parent still own.
[[noreturn]] void exitForkedChild();

}  // namespace krprax::test
