// SPDX-License-Identifier: MIT
#include "support/LatencySamples.hpp"

#include "support/TscClock.hpp"

#include <algorithm>

namespace krprax::bench {

// Gives each thread its own preallocated array of raw counter ticks, then merges the arrays and
// converts the chosen percentiles to nanoseconds. Slots never written stay zero and would count as
// samples.
void LatencySamples::prepare(int threads, benchmark::IterationCount iterations)
{
    perThread_.assign(static_cast<std::size_t>(threads),
                      std::vector<std::uint64_t>(static_cast<std::size_t>(iterations)));
}

void LatencySamples::report(benchmark::State& state)
{
    std::vector<std::uint64_t> all;
    for (const auto& samples : perThread_) {
        all.insert(all.end(), samples.begin(), samples.end());
    }
    // Also keeps size() - 1 below from wrapping around.
    if (all.empty()) {
        return;
    }
    const auto at = [&all](double fraction) {
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(all.size() - 1));
        // Partial ordering is enough to place one rank: with 100 samples the median takes index 49
        // and the 99th percentile index 98.
        std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(index), all.end());
        return static_cast<double>(all[index]) / tscTicksPerNanosecond();
    };
    state.counters["median_ns"] = at(0.5);
    state.counters["p99_ns"] = at(0.99);
}

}  // namespace krprax::bench
