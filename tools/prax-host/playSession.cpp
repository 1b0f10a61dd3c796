// SPDX-License-Identifier: MIT
#include "prax-host/playSession.hpp"

#include <krprax/host/i18n.hpp>
#include <krprax/host/notifications.hpp>

#include <krprax/platform/control.hpp>

#include <ostream>

namespace praxhost {
namespace {

// Walks the event list once and turns each event into a line on the stream followed by a call,
// either on the service directly or through the platform's notifications. Timings come from two
// sources, the event's own fields or the phases measured by the host, and both go through one
// helper. A flag tracks whether a session is open, so that quitting early knows whether a stop is
// still owed.
void sendTiming(prax::detail::PRAXService& service, std::uint64_t depth, const std::string& name, double total,
                double item, double gap, std::ostream& out)
{
    out << "prax-host: startup timing " << name << " depth=" << depth << " total=" << total << " item=" << item
        << " gap=" << gap << '\n';
    service.sendStartupTiming(depth, name, total, item, gap);
}

}  // namespace

void playSession(prax::detail::PRAXService& service, const std::vector<SessionEvent>& events,
                 const std::vector<MeasuredPhase>& measuredPhases, const std::function<bool()>& quitRequested,
                 std::ostream& out)
{
    using Kind = SessionEvent::Kind;
    // Follows the start and stop events, so quitting before a start or after a stop sends no extra
    // stop.
    bool sessionOpen = false;
    for (const SessionEvent& event : events) {
        // Asked before each event, so an event already begun is finished, and a request that
        // arrives during the last event changes nothing here.
        if (quitRequested()) {
            // As when the user quits the application: the open session is stopped, the rest not played.
            if (sessionOpen) {
                out << "prax-host: session stop (quitting)\n";
                service.sendSessionStop();
            }
            return;
        }
        switch (event.kind) {
        case Kind::SessionStart:
            out << "prax-host: session start\n";
            service.sendSessionStart();
            sessionOpen = true;
            break;
        case Kind::StartupTiming:
            sendTiming(service, event.depth, event.text, event.total, event.item, event.gap, out);
            break;
        case Kind::MeasuredTimings:
            // One event expands to as many timings as there are phases; with an empty list it
            // sends none.
            for (const MeasuredPhase& phase : measuredPhases) {
                sendTiming(service, phase.depth, phase.name, phase.total, phase.item, phase.gap, out);
            }
            break;
        case Kind::FunctionUsage:
            out << "prax-host: function " << event.text << '\n';
            service.logFunctionUsage(event.text);
            break;
        case Kind::Warning:
            out << "prax-host: warning " << event.identifier << ": " << event.text << '\n';
            // Goes to the platform rather than to the service, so the service sees it only if its
            // callbacks were connected beforehand.
            krprax::platform::issueWarning(
                builtins::Warning(event.identifier, fl::i18n::to_ustring(event.text), false));
            break;
        case Kind::UnhandledError:
            out << "prax-host: unhandled error " << event.identifier << " in " << event.functionName << ": "
                << event.text << '\n';
            krprax::platform::raiseUnhandledError(ErrorEnvelope(event.identifier, event.text, event.functionName));
            break;
        case Kind::SessionStop:
            out << "prax-host: session stop\n";
            service.sendSessionStop();
            sessionOpen = false;
            break;
        }
    }
}

}  // namespace praxhost
