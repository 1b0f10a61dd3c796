// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace krprax::collector {

// UTC, ISO 8601 with milliseconds: 2017-03-02T09:05:03.123Z
std::string formatTimestamp(std::chrono::system_clock::time_point time);
// The same, of a time stored as microseconds since the epoch.
std::string formatTimestamp(std::int64_t microsSinceEpoch);

}  // namespace krprax::collector
