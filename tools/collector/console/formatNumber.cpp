// SPDX-License-Identifier: MIT
#include "collector/console/formatNumber.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace krprax::collector {
namespace {

// Commas between the thousands of the whole part of a decimal text.
std::string grouped(std::string text)
{
    std::size_t begin = text[0] == '-' ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    for (std::size_t at = end; at > begin + 3; at -= 3)
        text.insert(at - 3, 1, ',');
    return text;
}

}  // namespace

std::string formatNumber(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : value > 0 ? "∞" : "-∞";
    if (value == 0)
        return "0";
    // The exponent after rounding to 6 digits (999999.5 is 1.00000e+06).
    char scientific[32];
    std::snprintf(scientific, sizeof scientific, "%.5e", value);
    const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", exponent >= 5 ? 0 : 5 - exponent, std::stod(scientific));
    std::string fixed = text;
    if (fixed.find('.') != std::string::npos) {
        fixed.erase(fixed.find_last_not_of('0') + 1);
        if (fixed.back() == '.')
            fixed.pop_back();
    }
    return grouped(fixed == "-0" ? "0" : fixed);
}

std::string formatCount(std::int64_t count)
{
    return grouped(std::to_string(count));
}

}  // namespace krprax::collector
