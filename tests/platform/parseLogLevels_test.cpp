// SPDX-License-Identifier: MIT
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

namespace {

using krprax::platform::parseLogLevels;

// Checks the parser of comma-separated name=mask lists. Each case pairs a text with the masks per
// logger, the optional wildcard mask and the rejected entries, which are kept apart so that one
// bad entry does not discard the good ones.
struct LogLevelsCase {
    std::string text;
    std::map<std::string, unsigned> masks;
    std::optional<unsigned> everyLogger;
    std::vector<std::string> rejected;
};

TEST(ParseLogLevelsTest, ReadsNamesMasksAndTheWildcardAndRejectsTheRest)
{
    // A repeated name keeps its last mask, and 0x11 reads as 17. "*=0" gives a wildcard mask of 0,
    // which differs from having none. Blank entries are skipped without being rejected.
    const std::vector<LogLevelsCase> cases{
        {"", {}, std::nullopt, {}},
        {"prax=1,prax_config=1,*=17", {{"prax", 1}, {"prax_config", 1}}, 17u, {}},
        {" prax = 16 , , PRAXLogger=0x11 ", {{"prax", 16}, {"PRAXLogger", 17}}, std::nullopt, {}},
        {"prax=1,prax=16", {{"prax", 16}}, std::nullopt, {}},
        {"*=0", {}, 0u, {}},
        {"prax", {}, std::nullopt, {"prax"}},
        {"=1,prax=,prax=one,prax=-1,prax=1x,prax=99999999999",
         {},
         std::nullopt,
         {"=1", "prax=", "prax=one", "prax=-1", "prax=1x", "prax=99999999999"}},
        {"bad,prax_function=1", {{"prax_function", 1}}, std::nullopt, {"bad"}},
    };
    for (const LogLevelsCase& expected : cases) {
        const auto levels = parseLogLevels(expected.text);
        EXPECT_EQ(levels.masks, expected.masks) << expected.text;
        EXPECT_EQ(levels.everyLogger, expected.everyLogger) << expected.text;
        EXPECT_EQ(levels.rejected, expected.rejected) << expected.text;
    }
}

}  // namespace
