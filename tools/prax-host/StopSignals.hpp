// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP (the terminal closed), taken as the user's request to quit:
// the session then ends the way quitting the application ends it (session stop, stop,
// settings saved, summary) instead of the process dying where it stands.
#pragma once

#include <atomic>
#include <thread>

namespace praxhost {

// Made first in main, before any other thread exists: it blocks the three signals in the
// calling thread, so every thread made later (the library's worker, curl's resolver) inherits the
// mask and no system call anywhere is interrupted; one thread of its own takes them with
// sigwait and only records the number. The host reads it between steps.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal received, 0 while none.
    int received() const noexcept { return received_.load(std::memory_order_acquire); }

    // "SIGINT", "SIGTERM" or "SIGHUP".
    static const char* name(int signal) noexcept;

private:
    std::atomic<int> received_{0};
    std::atomic<bool> closing_{false};
    std::thread waiter_;
};

}  // namespace praxhost
