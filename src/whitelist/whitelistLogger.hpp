// SPDX-License-Identifier: MIT
// The whitelist unit's own "prax" logger, separate from the collection service's.
#pragma once

#include <krprax/host/diagnostic_logger.hpp>

namespace prax {
// Never destroyed: the worker may still write to it while the process exits.
extern const foundation::core::log::diagnostic_logger& whitelistLogger;
}  // namespace prax
