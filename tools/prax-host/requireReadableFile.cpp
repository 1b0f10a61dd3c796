// SPDX-License-Identifier: MIT
#include "prax-host/requireReadableFile.hpp"

#include "prax-host/ExitCode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace praxhost {

// Opens the file to prove it is readable, then checks its kind through the same descriptor, so
// both answers concern one file.
void requireReadableFile(const std::string& option, const std::string& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw HostFailure(ExitUsage, option + ": cannot read '" + file + "': " + std::strerror(errno));
    }
    struct stat status {};
    // Needed because a directory can be opened read-only too. The result is kept so that the
    // descriptor is closed before any throw.
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    if (!regular) {
        throw HostFailure(ExitUsage, option + ": '" + file + "' is not a regular file");
    }
}

}  // namespace praxhost
