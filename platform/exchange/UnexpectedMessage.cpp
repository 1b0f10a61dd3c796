// SPDX-License-Identifier: MIT
#include "host/exchange.hpp"

#include <boost/core/demangle.hpp>

namespace foundation::msg_svc::exchange {

// Names both types in the message: the expected one from the given type_info, the actual one from
// the run-time type behind the reference.
UnexpectedMessage::UnexpectedMessage(const std::type_info& expected, const Message& message)
    : std::logic_error("unexpected message: expected " + boost::core::demangle(expected.name()) + ", got " +
                       boost::core::demangle(typeid(message).name()))
{
}

}  // namespace foundation::msg_svc::exchange
