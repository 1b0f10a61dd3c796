// SPDX-License-Identifier: MIT
#include "whitelist/whitelistLogger.hpp"

namespace prax {
// Bound to a heap object, the reference leaves no destructor to run at exit.
const foundation::core::log::diagnostic_logger& whitelistLogger = *new foundation::core::log::diagnostic_logger("prax");
}
