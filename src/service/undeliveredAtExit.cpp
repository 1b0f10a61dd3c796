// SPDX-License-Identifier: MIT
#include "service/undeliveredAtExit.hpp"

#include "actor/PRAXServiceProxy.hpp"
#include "actor/processExit.hpp"
#include "forkedChild/ForkedChild.hpp"
#include "udc/udcLoggers.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace prax::detail {

namespace {

using foundation::msg_svc::exchange::ExchangeApi;
using foundation::msg_svc::exchange::ReplyFuture;

struct TerminateReply {
    std::mutex mutex;
    ReplyFuture reply;  // guarded by mutex
};

// Never destroyed: read by the exit-time handler, after static destructors may have run.
TerminateReply& terminateReply()
{
    static auto* const slot = new TerminateReply();
    return *slot;
}

bool terminateMessageDropped()
{
    TerminateReply& slot = terminateReply();
    const std::lock_guard lock(slot.mutex);
    return slot.reply.valid() && slot.reply.has_exception();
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
        std::uint64_t undelivered = exchange->droppedMessages() - droppedBefore;
        if (undelivered != 0 && terminateMessageDropped()) {
            --undelivered;
        }
        if (MessageInHand::any()) {
            ++undelivered;
        }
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

void watchForProcessExit()
{
    static const bool registered = std::atexit(&leaveTheRestUndelivered) == 0;
    static_cast<void>(registered);
}

void rememberTerminateReply(ReplyFuture reply)
{
    TerminateReply& slot = terminateReply();
    const std::lock_guard lock(slot.mutex);
    slot.reply = std::move(reply);
}

}  // namespace prax::detail
