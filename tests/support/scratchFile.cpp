// SPDX-License-Identifier: MIT
#include "support/scratchFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace krprax::test {

// Joins temporary folder, given word, process id and test name; "Reads/0" becomes "Reads_0".
// Outside a running test the name is empty and the path ends in an underscore.
std::string scratchFile(const std::string& what)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? test->name() : "";
    // Parameterised tests are named "Test/Parameter".
    std::replace(name.begin(), name.end(), '/', '_');
    return ::testing::TempDir() + what + "_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace krprax::test
