// SPDX-License-Identifier: MIT
#include "service/undeliveredAtExit.hpp"

#include "actor/PRAXServiceProxy.hpp"
#include "actor/processExit.hpp"
#include "shared/forkedChild/ForkedChild.hpp"
#include "udc/udcLoggers.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace prax::detail {

namespace {

using foundation::msg_svc::exchange::DefaultMessageQueue;
using foundation::msg_svc::exchange::ExchangeApi;
using foundation::msg_svc::exchange::ReplyFuture;

struct WatchedWork {
    std::mutex mutex;
    boost::shared_ptr<DefaultMessageQueue> queue;  // guarded by mutex
    ReplyFuture terminateReply;                    // guarded by mutex
};

// Never destroyed: read by the exit-time handler, after static destructors may have run.
WatchedWork& watchedWork()
{
    static auto* const work = new WatchedWork();
    return *work;
}

// Once the process has begun to exit and the queue is out of service: what the drop left
// undelivered, and what the worker took and did not settle.
std::uint64_t undeliveredOf(WatchedWork& work, std::uint64_t dropped)
{
    const std::lock_guard lock(work.mutex);
    const bool terminateSubmitted = work.terminateReply.valid();
    const bool terminateDropped = terminateSubmitted && work.terminateReply.has_exception();
    if (dropped != 0 && terminateDropped) {
        --dropped;
    }
    if (!work.queue) {
        return dropped;
    }
    // The queue counts each take under the lock its drop took, so a message taken before
    // the drop is counted however soon after its take the exit came. The worker settles
    // every message but the terminate one, so one that was taken (not dropped) comes off.
    std::uint64_t unsettled = work.queue->takenMessages() - settledMessages();
    if (unsettled != 0 && terminateSubmitted && !terminateDropped) {
        --unsettled;
    }
    return dropped + unsettled;
}

void leaveTheRestUndelivered() noexcept
{
    // A forked child has no worker and nothing queued of its own: what the queue holds is
    // the parent's to deliver, and the locks on the way may be held by threads left there.
    if (util::inForkedChild()) {
        return;
    }
    markProcessExiting();
    try {
        // Nothing queued could be posted any more: the exchange drops it and counts it.
        const auto exchange = ExchangeApi::instance();
        const std::uint64_t droppedBefore = exchange->droppedMessages();
        exchange->unregisterQueue(actorName);
        const std::uint64_t undelivered = undeliveredOf(watchedWork(), exchange->droppedMessages() - droppedBefore);
        if (undelivered != 0) {
            udcLogger.log(foundation::core::log::traceLevel,
                          "exit: the process began to exit before the worker was done; ", undelivered,
                          " messages were left undelivered");
        }
    } catch (...) {
        // Nothing may leave an exit-time handler.
    }
}

}  // namespace

void watchForProcessExit(boost::shared_ptr<DefaultMessageQueue> queue)
{
    static const bool registered = std::atexit(&leaveTheRestUndelivered) == 0;
    static_cast<void>(registered);
    WatchedWork& work = watchedWork();
    const std::lock_guard lock(work.mutex);
    work.queue = std::move(queue);
}

void rememberTerminateReply(ReplyFuture reply)
{
    WatchedWork& work = watchedWork();
    const std::lock_guard lock(work.mutex);
    work.terminateReply = std::move(reply);
}

}  // namespace prax::detail
