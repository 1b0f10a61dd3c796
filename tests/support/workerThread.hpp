// SPDX-License-Identifier: MIT
// The service's worker thread as the kernel sees it, found by its name in /proc/self/task:
// whether it is blocked without a time-out, and how often it has been switched out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace krprax::test {

// The thread id of the running worker, if there is one.
std::optional<pid_t> workerThreadId();

// Voluntary plus involuntary context switches of the thread so far.
std::uint64_t contextSwitches(pid_t thread);

// True while the thread is blocked in a futex wait that has no time-out, the wait that
// nothing but another thread can end.
bool blockedWithoutTimeOut(pid_t thread);

// Polls until the thread blocks without a time-out; false when the deadline passes first.
bool waitUntilBlockedWithoutTimeOut(pid_t thread, std::chrono::milliseconds timeout);

// Polls until no thread of the process carries the worker's name; false at the deadline.
bool waitUntilWorkerEnded(std::chrono::milliseconds timeout);

}  // namespace krprax::test
