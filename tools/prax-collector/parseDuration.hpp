// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace krprax::collector::program {

// A whole number followed by its unit: d (days), h, m or s, as "90d", "12h", "0s".
// Nothing for any other text, or one too large to count in seconds.
std::optional<std::chrono::seconds> parseDuration(const std::string& text);

}  // namespace krprax::collector::program
