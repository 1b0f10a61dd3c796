// SPDX-License-Identifier: MIT
#include "collector/records/Exchange.hpp"

namespace krprax::collector {

// Refused leaves the switch and takes the final return, which any value outside the enumeration
// would reach too.
const char* kindName(Exchange::Kind kind)
{
    switch (kind) {
    case Exchange::Kind::Event: return "event";
    case Exchange::Kind::Config: return "config";
    case Exchange::Kind::Refused: break;
    }
    return "refused";
}

// Compares with the output of kindName, so the spellings live in one place. The match is exact:
// "Event" gives nothing.
std::optional<Exchange::Kind> kindNamed(const std::string& name)
{
    for (auto kind : {Exchange::Kind::Event, Exchange::Kind::Config, Exchange::Kind::Refused})
        if (name == kindName(kind))
            return kind;
    return std::nullopt;
}

}  // namespace krprax::collector
