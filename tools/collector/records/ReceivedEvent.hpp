// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedRequest.hpp"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <utility>

namespace krprax::collector {

struct ReceivedEvent {
    ReceivedEvent() = default;
    ReceivedEvent(const ReceivedEvent&) = default;
    ReceivedEvent& operator=(const ReceivedEvent&) = default;
    // The tree has no move of its own, so moving an event would copy it: handing a record
    // on (to the store's queue, its batch, the reply waiting for it) swaps the tree instead.
    ReceivedEvent(ReceivedEvent&& other) noexcept { *this = std::move(other); }
    ReceivedEvent& operator=(ReceivedEvent&& other) noexcept
    {
        request = std::move(other.request);
        envelopeNamespace = std::move(other.envelopeNamespace);
        sessionKey = std::move(other.sessionKey);
        eventKey = std::move(other.eventKey);
        eventDate = std::move(other.eventDate);
        eventData = std::move(other.eventData);
        payload.swap(other.payload);
        return *this;
    }
    ~ReceivedEvent() = default;

    ReceivedRequest request;
    std::string envelopeNamespace, sessionKey, eventKey, eventDate;
    std::string eventData;                // the payload XML text, unescaped
    boost::property_tree::ptree payload;  // eventData parsed
};

}  // namespace krprax::collector
