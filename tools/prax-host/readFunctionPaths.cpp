// SPDX-License-Identifier: MIT
#include "prax-host/readFunctionPaths.hpp"

#include "prax-host/ExitCode.hpp"

#include <fstream>

namespace praxhost {

// Reads the file line by line, keeping order and duplicates, so a path listed twice yields two
// usage events.
std::vector<std::string> readFunctionPaths(const std::string& file)
{
    std::ifstream in(file);
    if (!in) {
        throw HostFailure(ExitUsage, "cannot read the functions file '" + file + "'");
    }
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Spaces and tabs alone count as blank, but a kept line retains its leading and trailing
        // ones.
        if (line.find_first_not_of(" \t") != std::string::npos) {
            paths.push_back(line);
        }
    }
    // The loop also ends at a normal end of file; only the bad state means that reading itself
    // failed.
    if (in.bad()) {
        throw HostFailure(ExitUsage, "error while reading the functions file '" + file + "'");
    }
    return paths;
}

}  // namespace praxhost
