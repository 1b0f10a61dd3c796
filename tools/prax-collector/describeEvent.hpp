// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedEvent.hpp"

#include <string>

namespace krprax::collector::program {

// A readable block: event key, session key, posting date, then the payload document
// indented; every received text with its control characters escaped (consoleText).
std::string describeEvent(const ReceivedEvent& event);

}  // namespace krprax::collector::program
