// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace praxhost {

// Refuses, as a usage error naming the option and the file, a file that cannot be opened
// for reading or is not a regular file: found at start, not after a whole session.
void requireReadableFile(const std::string& option, const std::string& file);

}  // namespace praxhost
