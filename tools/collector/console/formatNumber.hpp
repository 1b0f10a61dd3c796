// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace krprax::collector {

// A measure as the report shows it: rounded to 6 significant digits, written out in full
// (never with an exponent), thousands separated by commas: 1,450.36, 2,000, 0.000123.
// The web page writes numbers the same way (toLocaleString("en-US", {maximumSignificantDigits: 6})).
std::string formatNumber(double value);
// A count, exact, thousands separated: 1,234,567.
std::string formatCount(std::int64_t count);

}  // namespace krprax::collector
