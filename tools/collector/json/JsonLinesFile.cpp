// SPDX-License-Identifier: MIT
#include "collector/json/JsonLinesFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace krprax::collector {

// Opens the file when constructed, closes it when destroyed and appends each line in between.
// O_APPEND places every write at the end of the file as it then is, and a failed open or write
// throws with the path and the system's reason.
JsonLinesFile::JsonLinesFile(const std::string& path)
    : path_(path), descriptor_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600))
{
    if (descriptor_ < 0)
        throw std::runtime_error("cannot open " + path + " for appending: " + std::strerror(errno));
}

JsonLinesFile::~JsonLinesFile()
{
    ::close(descriptor_);
}

void JsonLinesFile::append(const std::string& line)
{
    const std::string text = line + '\n';
    // Loops because write may take only part of the text; the next round sends the rest.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(descriptor_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of zero sets no errno, so it is reported as a full disk.
        if (count <= 0)
            throw std::runtime_error("cannot write to " + path_ + ": " + std::strerror(count < 0 ? errno : ENOSPC));
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace krprax::collector
