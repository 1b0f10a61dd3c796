// SPDX-License-Identifier: MIT
#pragma once

#include <fstream>
#include <string>

namespace krprax::collector {

// A file that each line is appended to and flushed, so a reader sees whole lines at once.
class JsonLinesFile {
public:
    explicit JsonLinesFile(const std::string& path);
    void append(const std::string& line);

private:
    std::string path_;
    std::ofstream out_;
};

}  // namespace krprax::collector
