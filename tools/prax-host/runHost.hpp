// SPDX-License-Identifier: MIT
#pragma once

#include "prax-host/Options.hpp"
#include "prax-host/PhaseTimer.hpp"
#include "prax-host/StopSignals.hpp"

#include <iosfwd>

namespace praxhost {

// Returns at once, after one line, when the platform says collection is off here (exit 0:
// the run did what the machine's policy asks). Otherwise sets up the platform as a front
// end would, loads the library, plays the session, stops the service and saves the
// settings. Throws HostFailure for what ends the run early, and, once all that is done,
// for a SIGINT, SIGTERM or SIGHUP that cut the session short (exit 128+N).
void runHost(const Options& options, const StopSignals& signals, PhaseTimer& timer, std::ostream& out);

}  // namespace praxhost
