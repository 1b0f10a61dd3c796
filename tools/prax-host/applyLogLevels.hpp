// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace praxhost {

// Logger masks from a KRPRAX_LOG_LEVELS-style text, e.g. "prax=1,prax_config=1,*=17",
// with records to stderr. Without a text: the environment's masks when KRPRAX_LOG_LEVELS
// is set, else level 16 (caught exceptions) of every logger, so that failures to reach the
// services are visible. Throws HostFailure(ExitUsage) for an entry that is not name=mask.
void applyLogLevels(const std::optional<std::string>& levelText);

}  // namespace praxhost
