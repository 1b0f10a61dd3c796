// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector::program {

// Prints the report of the database at `path`; returns the exit status. Throws
// std::runtime_error when there is no database there or it cannot be read.
int runReport(const std::string& path);

}  // namespace krprax::collector::program
