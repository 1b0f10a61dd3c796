// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <sys/stat.h>

namespace krprax::platform {

// Who holds an flock on the file: "process 1234 (prax-host, user alice)" as far as
// /proc/locks and /proc/PID tell, else "another process". Never more than one line.
std::string describeLockHolder(const struct stat& lockFile);

}  // namespace krprax::platform
