// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedEvent.hpp"

#include <string>

namespace krprax::collector {

// A readable block: event key, session key, posting date, then the payload document
// indented; every received text with its control characters escaped (consoleText).
std::string describeEvent(const ReceivedEvent& event);

}  // namespace krprax::collector
