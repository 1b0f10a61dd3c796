// SPDX-License-Identifier: MIT
#include "platform/exchange/ReplySlot.hpp"

#include <utility>

namespace foundation::msg_svc::exchange {

// Holds the exchange weakly, so a queue does not keep it alive, and passes replies to the
// submission's slot.
MessageQueue::MessageQueue(boost::weak_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

MessageQueue::~MessageQueue() = default;

void MessageQueue::sendReply(const Routing& routing, const ReplyPtr& reply)
{
    // A plain submit carries no slot, so its reply is discarded.
    if (const auto& slot = routing.data().replySlot) {
        slot->fulfil(reply);
    }
}

}  // namespace foundation::msg_svc::exchange
