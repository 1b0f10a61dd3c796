// SPDX-License-Identifier: MIT
#include "platform/settings/describeLockHolder.hpp"
#include "platform/settings/removeSaveTemporaries.hpp"
#include <krprax/platform/control.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krprax::platform {
namespace {

// Only who may read the settings may hold their lock: flock needs no more than read access.
mode_t lockPermissions(const std::string& settingsFile)
{
    struct stat status {};
    if (::stat(settingsFile.c_str(), &status) == 0) {
        return status.st_mode & 0666;
    }
    return 0600;  // a new settings file is private
}

const char* fileKind(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// Opened without following a link and without blocking (a FIFO would block a plain open
// until a writer came), and kept only when it is a regular file.
int openLockFile(const std::string& lockFile, mode_t permissions, struct stat& status)
{
    const int descriptor =
        ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, permissions);
    if (descriptor < 0) {
        const int error = errno;
        throw std::runtime_error("settings lock " + lockFile + " cannot be opened: " +
                                 (error == ELOOP ? "it is a symbolic link" : std::strerror(error)));
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        ::close(descriptor);
        throw std::runtime_error("settings lock " + lockFile + " is refused: " +
                                 (S_ISREG(status.st_mode) ? std::strerror(error) : fileKind(status.st_mode)));
    }
    // A lock file left by an earlier run with other permissions follows the settings file
    // too; one that belongs to someone else cannot be changed and is used as it is.
    if ((status.st_mode & 0777) != permissions && status.st_uid == ::geteuid()) {
        ::fchmod(descriptor, permissions);
    }
    return descriptor;
}

std::string durationText(std::chrono::milliseconds wait)
{
    return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms";
}

}  // namespace

SettingsFileLock::SettingsFileLock(const std::string& file, std::chrono::milliseconds wait)
    : SettingsFileLock(file, wait, std::function<bool()>())
{
}

SettingsFileLock::SettingsFileLock(const std::string& file, std::chrono::milliseconds wait,
                                   const std::function<bool()>& giveUp)
{
    const std::string lockFile = file + ".lock";
    struct stat status {};
    descriptor_ = openLockFile(lockFile, lockPermissions(file), status);
    // flock has no time-out of its own: the wait polls, starting at a millisecond and
    // backing off to 50 ms, so an uncontended or briefly held lock costs next to nothing.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause(1);
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            const std::string holder = error == EWOULDBLOCK ? describeLockHolder(status) : std::string();
            ::close(descriptor_);
            if (error != EWOULDBLOCK) {
                throw std::runtime_error("settings lock " + lockFile + " cannot be taken: " + std::strerror(error));
            }
            throw std::runtime_error("settings lock " + lockFile + " is still held by " + holder + " after " +
                                     durationText(wait));
        }
        if (giveUp && giveUp()) {
            ::close(descriptor_);
            throw std::runtime_error("settings lock " + lockFile + " was not taken: the wait for it was given up");
        }
        std::this_thread::sleep_for(std::min(
            pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Saves run under this lock, so a copy beside the file now is one a killed save left.
    removeSaveTemporaries(file);
}

SettingsFileLock::~SettingsFileLock()
{
    ::close(descriptor_);
}

}  // namespace krprax::platform
