// SPDX-License-Identifier: MIT
// Seeded fault: terminating a queue waits until its drain has returned, so a handler that
// takes its own queue out of service (the library's terminate message does) waits for
// itself for ever.
#include "realSymbol.hpp"

#include <krprax/host/exchange.hpp>

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

using foundation::msg_svc::exchange::DefaultMessageQueue;

std::mutex mutex;
std::condition_variable drained;
std::set<const DefaultMessageQueue*> drainedQueues;

}  // namespace

void DefaultMessageQueue::deliverMessages()
{
    static const auto real = krprax::conformance::faults::realSymbol<void (*)(DefaultMessageQueue*)>(
        "_ZN10foundation7msg_svc8exchange19DefaultMessageQueue15deliverMessagesEv");
    real(this);
    const std::lock_guard lock(mutex);
    drainedQueues.insert(this);
    drained.notify_all();
}

void DefaultMessageQueue::terminate()
{
    static const auto real = krprax::conformance::faults::realSymbol<void (*)(DefaultMessageQueue*)>(
        "_ZN10foundation7msg_svc8exchange19DefaultMessageQueue9terminateEv");
    real(this);
    std::unique_lock lock(mutex);
    drained.wait(lock, [this] { return drainedQueues.count(this) != 0; });
}
