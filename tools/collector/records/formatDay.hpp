// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace krprax::collector {

// The UTC date, YYYY-MM-DD, of a day counted from 1970-01-01.
std::string formatDay(std::int64_t daysSinceEpoch);

}  // namespace krprax::collector
