// SPDX-License-Identifier: MIT
#pragma once

#include "util/Export.hpp"

#include <string>

namespace prax {
// Glob to regular-expression text: "*" ".*", "?" ".", "." "\.", "+" ".+", brackets kept.
KRPRAX_EXPORT std::string glob2regex(std::string glob);
}  // namespace prax
