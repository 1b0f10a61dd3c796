// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector::program {

// TMPDIR/prax-collector-UID/collector.sqlite (the folder made private to the user, here
// or on first use), so that a collector started without --db keeps its records across
// restarts and "prax-collector report" finds them.
std::string defaultDatabasePath();

}  // namespace krprax::collector::program
