// SPDX-License-Identifier: MIT
#include "support/LatencySamples.hpp"

#include "support/TscClock.hpp"

#include <algorithm>

namespace krprax::bench {

// Turns raw tick samples into benchmark counters. prepare makes one zero-filled row per thread,
// the threads write through forThread, and report merges the rows, splitting refused samples from
// accepted ones by their top bit. prepare replaces the earlier rows, so it must run before a
// thread takes its pointer.
void LatencySamples::prepare(int threads, benchmark::IterationCount iterations)
{
    perThread_.assign(static_cast<std::size_t>(threads),
                      std::vector<std::uint64_t>(static_cast<std::size_t>(iterations)));
}

namespace {

// The index rounds down: 1,000 samples at 0.99 give 989.01, so index 989. An empty vector would
// make size() - 1 wrap, so callers check first. Samples are reordered in place.
double nanoseconds(std::vector<std::uint64_t>& samples, double fraction)
{
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return static_cast<double>(samples[index]) / tscTicksPerNanosecond();
}

}  // namespace

void LatencySamples::report(benchmark::State& state)
{
    std::vector<std::uint64_t> all;
    std::vector<std::uint64_t> accepted;
    std::vector<std::uint64_t> refusedOnes;
    for (const auto& samples : perThread_) {
        for (const std::uint64_t sample : samples) {
            const std::uint64_t ticks = sample & ~refusedBit;
            all.push_back(ticks);
            ((sample & refusedBit) != 0 ? refusedOnes : accepted).push_back(ticks);
        }
    }
    if (all.empty()) {
        return;
    }
    state.counters["median_ns"] = nanoseconds(all, 0.5);
    state.counters["p99_ns"] = nanoseconds(all, 0.99);
    state.counters["refused"] = static_cast<double>(refusedOnes.size());
    if (!refusedOnes.empty() && !accepted.empty()) {
        state.counters["accepted_median_ns"] = nanoseconds(accepted, 0.5);
        state.counters["refused_median_ns"] = nanoseconds(refusedOnes, 0.5);
    }
}

}  // namespace krprax::bench
