// SPDX-License-Identifier: MIT
#include "platform/control.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace krprax::platform {

SettingsFileLock::SettingsFileLock(const std::string& file)
{
    const std::string lockFile = file + ".lock";
    // Read access is enough for flock, so every user who may read the settings may lock.
    descriptor_ = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor_ < 0) {
        throw std::runtime_error("settings lock " + lockFile + " cannot be opened: " + std::strerror(errno));
    }
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor_);
        throw std::runtime_error("settings lock " + lockFile + " cannot be taken: " + std::strerror(error));
    }
}

SettingsFileLock::~SettingsFileLock()
{
    ::close(descriptor_);
}

}  // namespace krprax::platform
