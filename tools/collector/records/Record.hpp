// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedEvent.hpp"
#include "collector/records/ReceivedRequest.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace krprax::collector {

// One request the collector read and what it did with it: the unit it stores, lists in
// the view and writes as a JSON line.
struct Record {
    enum class Kind { Event, Config, Refused };

    std::int64_t id = 0;  // given by the store, rising; 0 before it is stored
    Kind kind = Kind::Refused;
    ReceivedRequest request;
    int status = 0;                      // 0: not answered
    std::string answer = "answered";     // or "closed", "held", "cut short" when a fault was set
    std::string reason;                  // why it was refused; empty otherwise
    std::string document;                // the configuration document served
    std::optional<ReceivedEvent> event;  // the decoded envelope of an Event (its request left empty)
};

const char* kindName(Record::Kind kind);
// The kind a name gives; nothing for a name that is none.
std::optional<Record::Kind> kindNamed(const std::string& name);

}  // namespace krprax::collector
