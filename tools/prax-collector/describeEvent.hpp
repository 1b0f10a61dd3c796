#pragma once

#include "collector/ReceivedEvent.hpp"

#include <string>

namespace krprax::collector::program {

// A readable block: event key, session key, posting date, then the payload document
// indented.
std::string describeEvent(const ReceivedEvent& event);

}  // namespace krprax::collector::program
