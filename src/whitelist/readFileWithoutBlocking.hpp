// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace prax {
// What a file of any kind holds now, into text; false, reading nothing, when it does not
// open. Nothing waits: a FIFO without a writer, or one whose writer has written nothing yet,
// reads as empty, and a read error ends the text as the end of the file would. Throws
// std::length_error when it holds more than maxBytes, so a device that never ends (/dev/zero)
// is cut off.
bool readFileWithoutBlocking(const std::string& fileName, std::size_t maxBytes, std::string& text);
}  // namespace prax
