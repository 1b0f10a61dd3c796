// SPDX-License-Identifier: MIT
#pragma once

#include "ProgramOptions.hpp"

namespace krprax::collector::program {

// Deletes from the database options.collector.database what was received longer ago than
// options.olderThan, and prints what it deleted; returns the exit status. Throws
// std::runtime_error when there is no database there or it cannot be written.
int runPurge(const ProgramOptions& options);

}  // namespace krprax::collector::program
