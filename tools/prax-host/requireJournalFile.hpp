// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace praxhost {

// Refuses, as a usage error, a --journal FILE that exists and is not a regular file (a
// symbolic link, a folder, a FIFO), before anything is sent: a journal the platform would
// refuse to write must not leave a session unrecorded. The platform checks again as it
// opens the file, never through a link.
void requireJournalFile(const std::string& file);

}  // namespace praxhost
