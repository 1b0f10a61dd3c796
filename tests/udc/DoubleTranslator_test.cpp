// SPDX-License-Identifier: MIT
#include "udc/DoubleTranslator.hpp"

#include <gtest/gtest.h>

#include <locale>
#include <utility>
#include <vector>

namespace {

using prax::detail::DoubleTranslator;

// Checks the text DoubleTranslator makes from a double: at most sixteen significant digits, an
// exponent for very large and very small values, and no influence from the global std::locale.
TEST(DoubleTranslator, WritesSixteenSignificantDigitsWithoutTrailingZeros)
{
    // The sum 0.1 + 0.2 is stored as about 0.30000000000000004, which differs from 0.3 only in the
    // seventeenth digit, so sixteen digits give "0.3".
    const std::vector<std::pair<double, const char*>> cases{{0.5, "0.5"},
                                                            {2.0, "2"},
                                                            {0.1, "0.1"},
                                                            {12.25, "12.25"},
                                                            {3.0, "3"},
                                                            {0.0, "0"},
                                                            {-1.5, "-1.5"},
                                                            {1e300, "1e+300"},
                                                            {1e-300, "1e-300"},
                                                            {1.0 / 3.0, "0.3333333333333333"},
                                                            {123456789012345678.0, "1.234567890123457e+17"},
                                                            {0.1 + 0.2, "0.3"}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(DoubleTranslator().put_value(value).value_or("<none>"), expected) << value;
    }
}

// Under these rules 1234567.25 would be written "1.234.567,25", so a translator that used the
// global locale would show it in both separators.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(DoubleTranslator, IgnoresTheGlobalLocale)
{
    // The new locale owns the facet and deletes it with its last reference.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const auto text = DoubleTranslator().put_value(1234567.25);
    // The global locale is shared by the whole process, so it is put back before anything else
    // formats a number.
    std::locale::global(previous);
    EXPECT_EQ(text.value_or("<none>"), "1234567.25");
}

}  // namespace
