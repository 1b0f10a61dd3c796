// SPDX-License-Identifier: MIT
// The collection service's diagnostic loggers, made while the library loads and never
// destroyed: a worker that stop let go may still write to them while the process exits.
#pragma once

#include <krprax/host/diagnostic_logger.hpp>

namespace prax::detail {

// "prax": event building and posting (traces at level 1, caught exceptions at level 16).
extern const foundation::core::log::diagnostic_logger& udcLogger;
// "prax_function": the function-usage path (traces at level 1).
extern const foundation::core::log::diagnostic_logger& udcFunctionLogger;

}  // namespace prax::detail
