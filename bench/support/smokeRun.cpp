// SPDX-License-Identifier: MIT
#include "support/smokeRun.hpp"

#include <cstdlib>

namespace krprax::bench {

// The first call reads the environment; later calls repeat its answer.
bool smokeRun()
{
    static const bool smoke = std::getenv("KRPRAX_BENCH_SMOKE") != nullptr;
    return smoke;
}

}  // namespace krprax::bench
