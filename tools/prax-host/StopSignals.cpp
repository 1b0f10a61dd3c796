// SPDX-License-Identifier: MIT
#include "prax-host/StopSignals.hpp"

#include <pthread.h>
#include <signal.h>

namespace praxhost {
namespace {

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closed: its user is gone, as good as a quit
    return set;
}

}  // namespace

StopSignals::StopSignals()
{
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) {
                continue;
            }
            if (closing_.load(std::memory_order_acquire)) {
                return;
            }
            // The first one counts; a second while the session ends changes nothing.
            int none = 0;
            received_.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
        }
    });
}

const char* StopSignals::name(int signal) noexcept
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
    }
}

StopSignals::~StopSignals()
{
    closing_.store(true, std::memory_order_release);
    // Directed at the waiter alone, which takes it as the word to end. Every thread has
    // SIGTERM blocked and only the waiter takes it (sigwait), so it ends no thread.
    pthread_kill(waiter_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    waiter_.join();
}

}  // namespace praxhost
