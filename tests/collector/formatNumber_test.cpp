// SPDX-License-Identifier: MIT
#include "collector/console/formatNumber.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace krprax::collector::test {
namespace {

TEST(FormatNumber, SixSignificantDigitsWrittenOutWithThousandsSeparated)
{
    // Rounding to six digits comes before grouping: 999999.5 carries over to 1,000,000, and the
    // zeros that lead 0.000123456789 do not count as digits. Negative zero loses its sign.
    const struct {
        double value;
        const char* shown;
    } cases[] = {
        {1.4503579999999998, "1.45036"},
        {1450.3579999999998, "1,450.36"},
        {2000, "2,000"},
        {0, "0"},
        {-0.0, "0"},
        {999999.5, "1,000,000"},
        {123456789, "123,457,000"},
        {0.000123456789, "0.000123457"},
        {-2500.25, "-2,500.25"},
        {1e21, "1,000,000,000,000,000,000,000"},
        {std::numeric_limits<double>::infinity(), "∞"},
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(formatNumber(value), shown) << value;
    // Rounded like a measured value, this would read 1,234,570.
    EXPECT_EQ(formatCount(1234567), "1,234,567") << "a count is exact";
    EXPECT_EQ(formatCount(999), "999");
    // The sign is no digit: no separator follows it.
    EXPECT_EQ(formatCount(-1000), "-1,000");
}

}  // namespace
}  // namespace krprax::collector::test
