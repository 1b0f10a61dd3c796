// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedRequest.hpp"

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace krprax::collector {

struct ReceivedEvent {
    ReceivedRequest request;
    std::string envelopeNamespace, sessionKey, eventKey, eventDate;
    std::string eventData;                // the payload XML text, unescaped
    boost::property_tree::ptree payload;  // eventData parsed
};

}  // namespace krprax::collector
