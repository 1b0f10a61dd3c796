// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector {

// A file that each line is appended to in one write, so a reader sees whole lines at once.
// Created private to its user (0600), as the records it gets may hold what the requests sent.
class JsonLinesFile {
public:
    explicit JsonLinesFile(const std::string& path);
    ~JsonLinesFile();
    JsonLinesFile(const JsonLinesFile&) = delete;
    JsonLinesFile& operator=(const JsonLinesFile&) = delete;

    void append(const std::string& line);

private:
    std::string path_;
    int descriptor_ = -1;
};

}  // namespace krprax::collector
