// SPDX-License-Identifier: MIT
#include "actor/processExit.hpp"

#include "shared/forkedChild/ForkedChild.hpp"

#include <atomic>
#include <stdexcept>

namespace prax::detail {

namespace {

// Plain atomics and a plain flag, trivially destructible: the worker reaches them while the
// process exits.
std::atomic<bool> exiting{false};
// Written by the worker only, as it settles a message; the store comes before the worker
// takes its next message, so whoever sees that take counted sees this message settled.
std::atomic<std::uint64_t> settled{0};
// Worker thread only: the message in hand has not been settled yet.
bool inHandUnsettled = false;

}  // namespace

void markProcessExiting() noexcept
{
    exiting.store(true, std::memory_order_seq_cst);
}

bool processIsExiting() noexcept
{
    return exiting.load(std::memory_order_seq_cst);
}

void refuseRequestOnceExiting()
{
    if (processIsExiting()) {
        throw std::runtime_error("the process is exiting: no request is started");
    }
    // A host callback the worker ran forked: the parent posts what is being sent, and a
    // request here would share the parent's connection.
    if (util::inForkedChild()) {
        throw std::runtime_error("a forked child: no request is started");
    }
}

MessageInHand::MessageInHand() noexcept
{
    inHandUnsettled = true;
}

MessageInHand::~MessageInHand()
{
    if (!processIsExiting()) {
        delivered();
    }
}

void MessageInHand::delivered() noexcept
{
    if (!inHandUnsettled) {
        return;
    }
    inHandUnsettled = false;
    settled.store(settled.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
}

std::uint64_t settledMessages() noexcept
{
    return settled.load(std::memory_order_seq_cst);
}

}  // namespace prax::detail
