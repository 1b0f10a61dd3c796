// SPDX-License-Identifier: MIT
#include "collector/records/formatDay.hpp"

#include "collector/records/formatTimestamp.hpp"

#include <chrono>

namespace krprax::collector {

// Takes midnight UTC of the day and keeps the first ten characters of its timestamp, the date: 0
// gives "1970-01-01".
std::string formatDay(std::int64_t daysSinceEpoch)
{
    using namespace std::chrono;
    return formatTimestamp(system_clock::time_point(duration_cast<system_clock::duration>(hours(24 * daysSinceEpoch))))
        .substr(0, 10);
}

}  // namespace krprax::collector
