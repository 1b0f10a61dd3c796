// SPDX-License-Identifier: MIT
#pragma once

#include "prax-host/Options.hpp"
#include "prax-host/PhaseTimer.hpp"

#include <iosfwd>

namespace praxhost {

// Sets up the platform as a front end would, loads the library, plays the session, stops
// the service and saves the settings. Throws HostFailure for what ends the run early.
void runHost(const Options& options, PhaseTimer& timer, std::ostream& out);

}  // namespace praxhost
