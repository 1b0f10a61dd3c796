// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

namespace krprax::collector {

// UTC, ISO 8601 with milliseconds: 2017-03-02T09:05:03.123Z
std::string formatTimestamp(std::chrono::system_clock::time_point time);

}  // namespace krprax::collector
