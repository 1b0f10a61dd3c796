// SPDX-License-Identifier: MIT
#include "prax-host/requireJournalFile.hpp"

#include "prax-host/ExitCode.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace praxhost {

void requireJournalFile(const std::string& file)
{
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return;  // created private at the first request
        }
        throw HostFailure(ExitUsage, "--journal: cannot use '" + file + "': " + std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        throw HostFailure(ExitUsage,
                          "--journal: '" + file + "' is a symbolic link; the journal is never written through one");
    }
    if (!S_ISREG(status.st_mode)) {
        throw HostFailure(ExitUsage, "--journal: '" + file + "' is not a regular file");
    }
}

}  // namespace praxhost
