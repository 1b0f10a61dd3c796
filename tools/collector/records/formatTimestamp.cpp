// SPDX-License-Identifier: MIT
#include "collector/records/formatTimestamp.hpp"

#include <cstdio>
#include <ctime>

namespace krprax::collector {

// Breaks the whole seconds down as UTC and prints the remaining milliseconds behind them; the
// overload for stored microseconds converts to a time point and calls this one, so both give the
// same form.
std::string formatTimestamp(std::chrono::system_clock::time_point time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Cut, not rounded: 1500999 microseconds leave 500.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string formatTimestamp(std::int64_t microsSinceEpoch)
{
    using namespace std::chrono;
    return formatTimestamp(
        system_clock::time_point(duration_cast<system_clock::duration>(microseconds(microsSinceEpoch))));
}

}  // namespace krprax::collector
