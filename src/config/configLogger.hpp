// SPDX-License-Identifier: MIT
// The remote configuration's diagnostic logger, made while the library loads and never
// destroyed (the worker may still write to it while the process exits).
#pragma once

#include <krprax/host/diagnostic_logger.hpp>

namespace prax::detail {

// "prax_config": traces of the schedule, the request and every value written (level 1).
extern const foundation::core::log::diagnostic_logger& configLogger;

}  // namespace prax::detail
