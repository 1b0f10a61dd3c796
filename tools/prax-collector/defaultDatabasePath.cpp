// SPDX-License-Identifier: MIT
#include "defaultDatabasePath.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace krprax::collector::program {

std::string defaultDatabasePath()
{
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty())
        base = "/tmp";
    return (base / ("prax-collector-" + std::to_string(::getuid())) / "collector.sqlite").string();
}

void checkDefaultDatabaseFolder(const std::string& databasePath)
{
    std::string folder = std::filesystem::path(databasePath).parent_path().string();
    ::mkdir(folder.c_str(), 0700);  // an existing folder is checked as it is
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        throw std::runtime_error("cannot use the database folder " + folder + ": " + std::strerror(errno));
    std::string refusal;
    if (!S_ISDIR(status.st_mode)) {
        refusal = "it is not a folder";
    } else if (status.st_uid != ::getuid()) {
        refusal = "it belongs to uid " + std::to_string(status.st_uid) + ", not to you";
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        refusal = std::string("others can write to it (mode ") + mode + ")";
    }
    if (!refusal.empty())
        throw std::runtime_error("bad owner or permissions on the database folder " + folder + ": " + refusal +
                                 "; remove it or choose another with --db");
}

}  // namespace krprax::collector::program
