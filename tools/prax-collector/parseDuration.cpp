// SPDX-License-Identifier: MIT
#include "parseDuration.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace krprax::collector::program {

std::optional<std::chrono::seconds> parseDuration(const std::string& text)
{
    if (text.size() < 2)
        return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
    case 'd': unit = std::int64_t{24} * 3600; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    default: return std::nullopt;
    }
    std::int64_t count = 0;
    const char* end = text.data() + text.size() - 1;
    auto [stop, error] = std::from_chars(text.data(), end, count);
    // A hundred years at most: a time point that far back is still a time point.
    if (error != std::errc() || stop != end || count < 0 || count > 36500LL * 24 * 3600 / unit)
        return std::nullopt;
    return std::chrono::seconds(count * unit);
}

}  // namespace krprax::collector::program
