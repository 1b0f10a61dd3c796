// SPDX-License-Identifier: MIT
#include "host/exchange.hpp"

#include <utility>

namespace foundation::msg_svc::exchange {

// Pairs a message with its routing data, both moved in; this form names no queue link.
Envelope::Envelope(MessagePtr message, RoutingData routing) : message_(std::move(message)), routing_(std::move(routing))
{
}

// Only the link's address is kept, so the link must outlive its use through the envelope.
Envelope::Envelope(MessagePtr message, RoutingData routing, QueueLink& queueLink)
    : message_(std::move(message)), routing_(std::move(routing)), queueLink_(&queueLink)
{
}

}  // namespace foundation::msg_svc::exchange
