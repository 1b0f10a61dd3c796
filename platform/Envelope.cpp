/*
 * Builds an envelope by moving the message and routing data into it.
 */
#include "host/exchange.hpp"

#include <utility>

namespace foundation::msg_svc::exchange {

Envelope::Envelope(MessagePtr message, RoutingData routing)
    : message_(std::move(message)), routing_(std::move(routing))
{
}

}  // namespace foundation::msg_svc::exchange
