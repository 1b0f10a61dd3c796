// SPDX-License-Identifier: MIT
#pragma once

#include "prax-host/PhaseTimer.hpp"
#include "prax-host/SessionEvent.hpp"

#include <krprax/host/prax_service.hpp>

#include <functional>
#include <iosfwd>
#include <vector>

namespace praxhost {

// Hands each event to the service, in order, and names it on `out`. Warnings and unhandled
// errors are raised through the platform's notifications, so they reach the service through
// the hooks its connectCallbacks connected. Once quitRequested answers true the rest is not
// played, but a session started and not yet stopped is stopped. Exceptions of the service
// pass through.
void playSession(prax::detail::PRAXService& service, const std::vector<SessionEvent>& events,
                 const std::vector<MeasuredPhase>& measuredPhases, const std::function<bool()>& quitRequested,
                 std::ostream& out);

}  // namespace praxhost
