// SPDX-License-Identifier: MIT
#include "whitelist/readFileWithoutBlocking.hpp"

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace prax {

namespace {

struct CloseDescriptor {
    void operator()(const int* descriptor) const noexcept { ::close(*descriptor); }
};

}  // namespace

bool readFileWithoutBlocking(const std::string& fileName, std::size_t maxBytes, std::string& text)
{
    // Without O_NONBLOCK a FIFO would wait in open for a writer, and its reads for data.
    int descriptor = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return false;
    }
    const std::unique_ptr<const int, CloseDescriptor> closer(&descriptor);
    std::string content;
    char piece[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Nothing more now (EAGAIN), no more at all, or nothing readable (a folder).
        if (got <= 0) {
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
