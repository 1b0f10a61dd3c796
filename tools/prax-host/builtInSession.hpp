// SPDX-License-Identifier: MIT
#pragma once

#include "prax-host/SessionEvent.hpp"

#include <string>
#include <vector>

namespace praxhost {

// The session prax-host plays without a script: its measured start-up timings, session
// start, one notice per function path, a warning, an unhandled error, session stop.
std::vector<SessionEvent> builtInSession(const std::vector<std::string>& functionPaths);

}  // namespace praxhost
