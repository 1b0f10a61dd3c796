// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace praxhost {

// The function paths of the built-in session: one per line, taken as written (a trailing
// carriage return dropped); blank lines are skipped. Throws HostFailure(ExitUsage) when the
// file cannot be read.
std::vector<std::string> readFunctionPaths(const std::string& file);

}  // namespace praxhost
