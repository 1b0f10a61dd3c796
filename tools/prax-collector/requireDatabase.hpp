// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector::program {

// For the commands that read or change a database a collector made: throws
// std::runtime_error unless there is one at `database` (opening would create an empty one,
// and an empty answer would hide the typo), or when the default one's folder is unsafe.
void requireDatabase(const std::string& database);

}  // namespace krprax::collector::program
