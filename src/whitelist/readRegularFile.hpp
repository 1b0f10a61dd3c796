// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace prax {
// The whole content of a regular file, into text. False, reading nothing, when the file does
// not open or is no regular file (a FIFO or a device would block or never end); throws
// std::length_error when it holds more than maxBytes.
bool readRegularFile(const std::string& fileName, std::size_t maxBytes, std::string& text);
}  // namespace prax
