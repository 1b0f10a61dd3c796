// SPDX-License-Identifier: MIT
#pragma once

#include "ProgramOptions.hpp"

namespace krprax::collector::program {

// Prints the report of the database options.collector.database, as text or JSON, of what
// the filter lets through; returns the exit status. Throws std::runtime_error when there
// is no database there or it cannot be read.
int runReport(const ProgramOptions& options);

}  // namespace krprax::collector::program
