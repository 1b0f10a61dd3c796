// SPDX-License-Identifier: MIT
#include "prax-host/defaultLibraryPath.hpp"

#include <filesystem>
#include <vector>

namespace praxhost {

// Collects the candidate paths in order of preference, then returns the first one that exists.
std::string defaultLibraryPath()
{
    namespace fs = std::filesystem;
    const char* const libraryName = "libkrprax_impl.so";
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back(program.parent_path() / libraryName);
        // For a program at /opt/demo/bin/prax-host the two parent steps give /opt/demo, to which
        // the library folder is added.
        candidates.push_back(program.parent_path().parent_path() / KRPRAX_INSTALL_LIBDIR / "krprax" / libraryName);
    }
    candidates.push_back(fs::path(KRPRAX_INSTALL_FULL_LIBDIR) / "krprax" / libraryName);
    for (const fs::path& candidate : candidates) {
        if (fs::exists(candidate, error)) {
            return candidate.string();
        }
    }
    // The list is never empty here, since the configured folder is added even when the link could
    // not be read.
    return candidates.back().string();
}

}  // namespace praxhost
