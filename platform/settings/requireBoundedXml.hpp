// SPDX-License-Identifier: MIT
// The gate in front of Boost's XML reader for a file from outside: Boost's reader accepts
// malformed text and recurses once per nesting level, so a deep enough file overflows
// the stack. Expat, which does not recurse, checks the text first.
#pragma once

#include <cstddef>
#include <string>

namespace krprax::platform {

// Throws std::invalid_argument naming the first fault, with its line and column: text that
// is not well-formed UTF-8 XML, a document type declaration (so no entity is ever declared
// or expanded), or elements nested deeper than maxDepth.
void requireBoundedXml(const std::string& text, std::size_t maxDepth);

}  // namespace krprax::platform
