// SPDX-License-Identifier: MIT
#pragma once

#include <iosfwd>
#include <string>

namespace praxhost {

// Every value stored at the settings level, one line each: "dotted.path (type) = value",
// lists as "[item, item]". Types are the settings file's names ("int32", "u16string",
// "vector:bool", ...).
void printSettings(const std::string& level, std::ostream& out);

}  // namespace praxhost
