// SPDX-License-Identifier: MIT
#include "platform/exchange/ReplySlot.hpp"

namespace foundation::msg_svc::exchange {

// Settles one promise at most once: fulfil and fail both go through claim, and the first caller
// wins.
ReplyFuture ReplySlot::future()
{
    return promise_.get_future();
}

bool ReplySlot::claim()
{
    // The exchange returns the old value: false for the first caller, true for later ones, whose
    // answer is dropped.
    return !answered_.exchange(true, std::memory_order_acq_rel);
}

void ReplySlot::fulfil(const ReplyPtr& reply)
{
    if (claim()) {
        promise_.set_value(reply);
    }
}

void ReplySlot::fail(const boost::exception_ptr& failure)
{
    if (claim()) {
        promise_.set_exception(failure);
    }
}

}  // namespace foundation::msg_svc::exchange
