// SPDX-License-Identifier: MIT
// The receiving end of one submitWithReply: the first answer (a reply or a failure) wins.
// Dropping the last reference unanswered breaks the promise, so a waiter never hangs on a
// submission that no handler will see.
#pragma once

#include <krprax/host/exchange.hpp>

#include <boost/exception_ptr.hpp>

#include <atomic>

namespace foundation::msg_svc::exchange {

class ReplySlot {
public:
    ReplyFuture future();
    void fulfil(const ReplyPtr& reply);
    void fail(const boost::exception_ptr& failure);

private:
    bool claim();

    std::atomic<bool> answered_{false};
    boost::promise<ReplyPtr> promise_;
};

}  // namespace foundation::msg_svc::exchange
