// SPDX-License-Identifier: MIT
// Splits a dotted settings path into its parts; empty parts ("a..b") are kept.
#pragma once

#include <string>
#include <vector>

namespace krprax::platform {
std::vector<std::string> splitSettingsPath(const std::string& dottedPath);
}
