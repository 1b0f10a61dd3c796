// SPDX-License-Identifier: MIT
#include "prax-host/builtInSession.hpp"

namespace praxhost {

// Builds a fixed event list in the order playSession walks it, filling in only the fields each
// kind uses and leaving the rest empty or zero.
std::vector<SessionEvent> builtInSession(const std::vector<std::string>& functionPaths)
{
    using Kind = SessionEvent::Kind;
    std::vector<SessionEvent> events;
    // Holds no numbers itself: playSession sends the phases measured by the host in its place.
    events.push_back({Kind::MeasuredTimings, {}, {}, {}, 0, 0, 0, 0});
    events.push_back({Kind::SessionStart, {}, {}, {}, 0, 0, 0, 0});
    for (const std::string& path : functionPaths) {
        events.push_back({Kind::FunctionUsage, {}, path, {}, 0, 0, 0, 0});
    }
    events.push_back(
        {Kind::Warning, "prax_host:demo:lowMemory", "Available memory is low; results may be slow.", {}, 0, 0, 0, 0});
    // The third string is the function name, which playSession passes on with the error.
    events.push_back({Kind::UnhandledError, "prax_host:demo:indexOutOfRange",
                      "Index exceeds the number of array elements (3).", "demoAnalysis>computeMean", 0, 0, 0, 0});
    events.push_back({Kind::SessionStop, {}, {}, {}, 0, 0, 0, 0});
    return events;
}

}  // namespace praxhost
