// SPDX-License-Identifier: MIT
#include "support/spinFor.hpp"

#include "support/TscClock.hpp"

#include <cstdint>

namespace krprax::bench {

// Converts the duration to counter ticks and polls until they pass: 100 ns at 3 ticks per
// nanosecond is 300 ticks.
void spinFor(std::chrono::nanoseconds duration)
{
    const auto ticks = static_cast<std::uint64_t>(static_cast<double>(duration.count()) * tscTicksPerNanosecond());
    const auto start = tscNow();
    while (tscNow() - start < ticks) {
        __builtin_ia32_pause();
    }
}

}  // namespace krprax::bench
