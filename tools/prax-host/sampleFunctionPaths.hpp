// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace praxhost {

// The built-in session's function paths: functions inside the installation folder (one
// written with backslashes, one called twice) and functions outside it.
std::vector<std::string> sampleFunctionPaths(const std::string& installPath);

}  // namespace praxhost
