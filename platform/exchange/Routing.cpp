// SPDX-License-Identifier: MIT
#include "host/exchange.hpp"

#include <utility>

namespace foundation::msg_svc::exchange {

// Keeps only a weak reference to the exchange, so a routing does not prolong its life.
Routing::Routing(boost::weak_ptr<Exchange> exchange, RoutingData data)
    : exchange_(std::move(exchange)), data_(std::move(data))
{
}

}  // namespace foundation::msg_svc::exchange
