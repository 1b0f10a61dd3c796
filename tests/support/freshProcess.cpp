// SPDX-License-Identifier: MIT
#include "support/freshProcess.hpp"

#include <cstdio>

namespace krprax::test {

// _Exit runs no destructors or exit handlers, so stderr is flushed by hand first.
void requireThat(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "requirement failed: %s\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace krprax::test
