// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace krprax::collector {

// A UTC date, "2017-03-02", or date and time, "2017-03-02T09:05" or "2017-03-02T09:05:03"
// (a space for the T, and a trailing Z, also do), as microseconds since the epoch; nothing
// for any other text.
std::optional<std::int64_t> parseTimestamp(const std::string& text);

}  // namespace krprax::collector
