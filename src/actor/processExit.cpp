// SPDX-License-Identifier: MIT
#include "actor/processExit.hpp"

#include <atomic>
#include <stdexcept>

namespace prax::detail {

namespace {

// Plain atomics, trivially destructible: the worker reads them while the process exits.
// Sequentially consistent: the worker marks a message in hand before it checks for exit,
// the exit handler marks the exit before it looks for a message in hand, so one of the two
// always sees the other.
std::atomic<bool> exiting{false};
std::atomic<bool> messageInHand{false};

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
}

MessageInHand::MessageInHand() noexcept
{
    messageInHand.store(true, std::memory_order_seq_cst);
}

MessageInHand::~MessageInHand()
{
    delivered();
}

void MessageInHand::delivered() noexcept
{
    messageInHand.store(false, std::memory_order_seq_cst);
}

bool MessageInHand::any() noexcept
{
    return messageInHand.load(std::memory_order_seq_cst);
}

}  // namespace prax::detail
