// SPDX-License-Identifier: MIT
#include "host/exchange.hpp"

#include <boost/core/demangle.hpp>

#include <ostream>
#include <string>

namespace foundation::msg_svc::exchange {

// Gives messages their fallback behaviour: printing the dynamic type's name and comparing by
// identity.
Message::~Message() = default;

void Message::toString(std::ostream& out, int indent) const
{
    // A negative indent counts as 0; cast unchecked, it would become a huge length.
    out << std::string(indent > 0 ? static_cast<std::size_t>(indent) : 0U, ' ')
        << boost::core::demangle(typeid(*this).name());
}

bool Message::protectedEquals(const Message& other) const
{
    // Distinct objects with equal content compare unequal here.
    return this == &other;
}

}  // namespace foundation::msg_svc::exchange
