// The whitelist unit's own "prax" logger, separate from the collection service's.
#pragma once

#include "host/diagnostic_logger.hpp"

namespace prax {
extern const foundation::core::log::diagnostic_logger whitelistLogger;
}
