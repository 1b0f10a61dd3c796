// SPDX-License-Identifier: MIT
// A copy of a text that stays valid until the process ends, for host functions that answer
// by reference while the answers may change on another thread.
#pragma once

#include <string>

namespace krprax::platform {
// Equal texts share one copy, so memory grows only with the number of distinct answers.
const std::string& stableString(const std::string& text);
}  // namespace krprax::platform
