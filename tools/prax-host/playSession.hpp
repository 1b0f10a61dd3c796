// SPDX-License-Identifier: MIT
#pragma once

#include "prax-host/PhaseTimer.hpp"
#include "prax-host/SessionEvent.hpp"

#include "host/prax_service.hpp"

#include <iosfwd>
#include <vector>

namespace praxhost {

// Hands each event to the service, in order, and names it on `out`. Warnings and unhandled
// errors are raised through the platform's notifications, so they reach the service through
// the hooks its connectCallbacks connected. Exceptions of the service pass through.
void playSession(prax::detail::PRAXService& service, const std::vector<SessionEvent>& events,
                 const std::vector<MeasuredPhase>& measuredPhases, std::ostream& out);

}  // namespace praxhost
