#pragma once

#include "collector/records/ReceivedEvent.hpp"

#include <string>

namespace krprax::collector::program {

// One JSON object on one line (no line break at the end): time, eventKey, sessionKey,
// eventDate, headers (the authentication key masked) and the payload XML text.
std::string toJsonLine(const ReceivedEvent& event);

}  // namespace krprax::collector::program
