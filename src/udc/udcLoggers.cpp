// SPDX-License-Identifier: MIT
#include "udc/udcLoggers.hpp"

namespace prax::detail {

// Both loggers are heap objects bound to references, so no destructor is registered to run for
// them at exit.
const foundation::core::log::diagnostic_logger& udcLogger = *new foundation::core::log::diagnostic_logger("prax");
const foundation::core::log::diagnostic_logger& udcFunctionLogger =
    *new foundation::core::log::diagnostic_logger("prax_function");

}  // namespace prax::detail
