// SPDX-License-Identifier: MIT
// prax-host reaches the platform as any host does, through libkrprax_host.so and control.hpp:
// it compiles in no routine of the platform's, so each platform source is built into the
// platform alone. What the platform's headers define inline may appear, as in any host.
#include "support/runProcess.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace krprax::test {
namespace {

TEST(HostProgram, CompilesInNoRoutineOfThePlatform)
{
    const ProcessResult symbols =
        runProcess("/usr/bin/nm", {"--defined-only", "--demangle", "--format=posix", PRAX_HOST_PATH});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    // Each line: "<name> <type> <value> [<size>]"; a demangled name may contain spaces. A strong
    // definition (code or data; inline code is weak, W) in the platform's namespace was
    // compiled from one of the platform's sources.
    static const std::regex line(R"((.+) ([A-Za-z]) [0-9a-f]+( [0-9a-f]+)?)");
    static const std::string strong = "TtDdBbRr";
    bool sawMain = false;
    std::istringstream lines(symbols.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) {
            continue;
        }
        sawMain = sawMain || match[1] == "main";
        if (match[1].str().rfind("krprax::platform::", 0) == 0) {
            EXPECT_EQ(strong.find(match[2].str()), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(sawMain) << "nm read no symbols of " << PRAX_HOST_PATH;
}

}  // namespace
}  // namespace krprax::test
