// SPDX-License-Identifier: MIT
#include "config/configLogger.hpp"

namespace prax::detail {

// Creates the one logger that the configuration code shares.
const foundation::core::log::diagnostic_logger& configLogger =
    *new foundation::core::log::diagnostic_logger("prax_config");

}  // namespace prax::detail
