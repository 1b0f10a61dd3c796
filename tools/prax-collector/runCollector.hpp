// SPDX-License-Identifier: MIT
#pragma once

#include "ProgramOptions.hpp"

namespace krprax::collector::program {

// Serves until SIGINT or SIGTERM; returns the exit status.
int runCollector(const ProgramOptions& options);

}  // namespace krprax::collector::program
