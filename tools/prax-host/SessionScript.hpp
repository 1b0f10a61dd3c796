// SPDX-License-Identifier: MIT
// Reads a session script: one event per line (see prax-host --help).
#pragma once

#include "prax-host/SessionEvent.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace praxhost {

// Throws HostFailure(ExitUsage) naming the source and line of the first bad line.
std::vector<SessionEvent> parseSessionScript(std::istream& in, const std::string& sourceName);
std::vector<SessionEvent> readSessionScript(const std::string& file);

}  // namespace praxhost
