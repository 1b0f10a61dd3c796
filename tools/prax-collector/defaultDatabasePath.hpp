// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector::program {

// TMPDIR/prax-collector-UID/collector.sqlite, so that a collector started without --db
// keeps its records across restarts and "prax-collector report" finds them.
std::string defaultDatabasePath();

// For the default database only: makes its folder, private to the user, unless it exists;
// throws std::runtime_error in one line unless the folder is the user's own, not a link,
// and writable by no one else (whoever made it first could read or plant the records).
void checkDefaultDatabaseFolder(const std::string& databasePath);

}  // namespace krprax::collector::program
