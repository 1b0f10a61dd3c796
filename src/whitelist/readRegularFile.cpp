// SPDX-License-Identifier: MIT
#include "whitelist/readRegularFile.hpp"

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prax {

namespace {

struct CloseDescriptor {
    void operator()(const int* descriptor) const noexcept { ::close(*descriptor); }
};

}  // namespace

bool readRegularFile(const std::string& fileName, std::size_t maxBytes, std::string& text)
{
    // Opened without blocking and tested on the open descriptor: a FIFO would wait for a
    // writer in open, and a test of the name before opening could meet another file.
    int descriptor = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const std::unique_ptr<const int, CloseDescriptor> closer(&descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    std::string content;
    char piece[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            throw std::length_error("the file holds more than " + std::to_string(maxBytes) + " bytes");
        }
        content.append(piece, static_cast<std::size_t>(got));
    }
    text = std::move(content);
    return true;
}

}  // namespace prax
