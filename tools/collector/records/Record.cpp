// SPDX-License-Identifier: MIT
#include "collector/records/Record.hpp"

namespace krprax::collector {

// The switch has no default, so a compiler can warn about a kind added without a name; Refused
// uses the final return.
const char* kindName(Record::Kind kind)
{
    switch (kind) {
    case Record::Kind::Event: return "event";
    case Record::Kind::Config: return "config";
    case Record::Kind::Refused: break;
    }
    return "refused";
}

// Inverts kindName by trying each kind. A new kind must be added to this list to be found.
std::optional<Record::Kind> kindNamed(const std::string& name)
{
    for (auto kind : {Record::Kind::Event, Record::Kind::Config, Record::Kind::Refused})
        if (name == kindName(kind))
            return kind;
    return std::nullopt;
}

}  // namespace krprax::collector
