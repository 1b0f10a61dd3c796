// SPDX-License-Identifier: MIT
#include "platform/settings/replaceFileContents.hpp"

#include "platform/settings/removeSaveTemporaries.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krprax::platform {
namespace {

std::runtime_error systemError(const std::string& what, int error)
{
    return std::runtime_error(what + ": " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless the rename took it over. A
// kill leaves it (removeSaveTemporaries removes it when the settings lock is next taken).
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& file) : name_(saveTemporaryTemplate(file))
    {
        // mkostemp creates with O_EXCL, so a planted name (a link or a file) is never opened.
        std::vector<char> pattern(name_.begin(), name_.end());
        pattern.push_back('\0');
        descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            throw systemError("cannot create a temporary file beside it", errno);
        }
        name_.assign(pattern.data());
    }
    ~TemporaryFile()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        if (!renamed_) {
            ::unlink(name_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(const std::string& contents) const
    {
        const char* next = contents.data();
        std::size_t left = contents.size();
        while (left > 0) {
            const ssize_t written = ::write(descriptor_, next, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw systemError("cannot be written", written < 0 ? errno : ENOSPC);
            }
            next += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    void setMode(mode_t mode) const
    {
        if (::fchmod(descriptor_, mode) != 0) {
            throw systemError("cannot keep its permissions", errno);
        }
    }

    // A file system may report a full disk only at fsync or close, so both are checked.
    void flushAndClose()
    {
        if (::fsync(descriptor_) != 0) {
            throw systemError("cannot be flushed to disk", errno);
        }
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0) {
            throw systemError("cannot be written", errno);
        }
    }

    void renameOver(const std::string& file)
    {
        if (::rename(name_.c_str(), file.c_str()) != 0) {
            throw systemError("cannot be replaced", errno);
        }
        renamed_ = true;
    }

private:
    std::string name_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

// The rename is durable only once the folder's entry is on disk.
void flushFolder(const std::string& file)
{
    std::string folder = std::filesystem::path(file).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throw systemError("was replaced, but its folder cannot be opened to flush it", errno);
    }
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (result != 0) {
        throw systemError("was replaced, but its folder cannot be flushed to disk", error);
    }
}

}  // namespace

void replaceFileContents(const std::string& file, const std::string& contents)
{
    struct stat original {};
    const bool exists = ::lstat(file.c_str(), &original) == 0;
    if (!exists && errno != ENOENT) {
        throw systemError("cannot be examined", errno);
    }
    if (exists && S_ISLNK(original.st_mode)) {
        throw std::runtime_error("is a symbolic link; it is not replaced");
    }
    if (exists && !S_ISREG(original.st_mode)) {
        throw std::runtime_error("is not a regular file");
    }
    if (exists && ::access(file.c_str(), W_OK) != 0) {
        throw systemError("is not writable", errno);
    }

    TemporaryFile temporary(file);
    temporary.write(contents);
    if (exists) {
        temporary.setMode(original.st_mode & 07777);
    }
    temporary.flushAndClose();
    temporary.renameOver(file);
    flushFolder(file);
}

}  // namespace krprax::platform
