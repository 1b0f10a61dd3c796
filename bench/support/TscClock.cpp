// SPDX-License-Identifier: MIT
#include "support/TscClock.hpp"

#include <x86intrin.h>

#include <chrono>

namespace krprax::bench {

// Reads the processor's tick counter and supplies the factor that turns ticks into nanoseconds.
std::uint64_t tscNow()
{
    return __rdtsc();
}

double tscTicksPerNanosecond()
{
    // Measured by the first caller, which spins for about 50 ms; 150,000,000 ticks over 50,000,000
    // ns would give 3.
    static const double ticksPerNanosecond = [] {
        using Clock = std::chrono::steady_clock;
        const auto clockStart = Clock::now();
        const auto tscStart = tscNow();
        while (Clock::now() - clockStart < std::chrono::milliseconds(50)) {
        }
        const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - clockStart).count();
        return static_cast<double>(tscNow() - tscStart) / elapsed;
    }();
    return ticksPerNanosecond;
}

}  // namespace krprax::bench
