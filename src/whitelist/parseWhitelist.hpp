// SPDX-License-Identifier: MIT
#pragma once

#include <istream>
#include <list>
#include <string>

namespace prax {
// Appends one pattern per non-empty line, comments ("#" on) and surrounding blanks removed.
// Throws std::length_error past the pattern count or the pattern length of whitelistBounds.
void parseWhitelist(std::istream& in, std::list<std::string>& patterns);
}  // namespace prax
