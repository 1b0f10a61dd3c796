// SPDX-License-Identifier: MIT
// Ties a child a test made to the process that made it, so that a test process killed
// (kill -9, a crash, ctest's time-out) leaves nothing of its own running behind it.
#pragma once

#include <sys/types.h>

namespace krprax::test {

// In a child just made by fork(), before anything else (it makes async-signal-safe calls
// only): the child is killed (SIGKILL) once the thread that forked it ends, which it does at
// the latest with its process, and it ends at once (exit code 1) should `parent`, the pid
// the forking process had, have ended already. The kernel ties the child to the forking
// thread, not to its process: the caller forks from a thread that lives as long as the
// child is wanted (startChild does, whatever thread asks it).
void tieToParent(pid_t parent);

}  // namespace krprax::test
