// SPDX-License-Identifier: MIT
#include "collector/json/JsonLinesFile.hpp"

#include <stdexcept>

namespace krprax::collector {

// Opens the file for appending, creating it if absent and keeping earlier lines; append() then
// writes and flushes one line at a time, and both throw on failure.
JsonLinesFile::JsonLinesFile(const std::string& path) : path_(path), out_(path, std::ios::app | std::ios::binary)
{
    if (!out_)
        throw std::runtime_error("cannot open " + path + " for appending");
}

void JsonLinesFile::append(const std::string& line)
{
    out_ << line << '\n' << std::flush;
    // Checked after the flush, so a write error that shows only then is reported too.
    if (!out_)
        throw std::runtime_error("cannot write to " + path_);
}

}  // namespace krprax::collector
