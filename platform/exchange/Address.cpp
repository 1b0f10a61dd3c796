// SPDX-License-Identifier: MIT
#include "host/exchange.hpp"

#include <utility>

namespace foundation::msg_svc::exchange {

// Takes both names by value and moves them in, so temporaries are not copied.
Address::Address(std::string exchangeName, std::string queueName)
    : exchangeName_(std::move(exchangeName)), queueName_(std::move(queueName))
{
}

}  // namespace foundation::msg_svc::exchange
