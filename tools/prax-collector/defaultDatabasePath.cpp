// SPDX-License-Identifier: MIT
#include "defaultDatabasePath.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace krprax::collector::program {

std::string defaultDatabasePath()
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty())
        base = "/tmp";
    std::filesystem::path folder = base / ("prax-collector-" + std::to_string(::getuid()));
    // Made here so the path can be shown; an existing folder stays as it is. Should this
    // fail, opening the database says why.
    ::mkdir(folder.c_str(), 0700);
    return (folder / "collector.sqlite").string();
}

}  // namespace krprax::collector::program
