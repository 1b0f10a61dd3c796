// SPDX-License-Identifier: MIT
// Per-operation durations of one benchmark run, on every thread, into memory reserved
// before the run so recording allocates nothing; reported as median and 99th percentile
// over all threads together.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace krprax::bench {

class LatencySamples {
public:
    // Before the run (a benchmark Setup): room for `iterations` on each thread.
    void prepare(int threads, benchmark::IterationCount iterations);
    std::uint64_t* forThread(int threadIndex) { return perThread_[static_cast<std::size_t>(threadIndex)].data(); }
    // A sample of an operation that was refused: reported apart as well.
    static constexpr std::uint64_t refused(std::uint64_t ticks) noexcept { return ticks | refusedBit; }
    // On thread 0 after its loop (every thread has left its loop then): counters
    // "median_ns" and "p99_ns" over all operations, "refused"; where some were refused,
    // also "accepted_median_ns" and "refused_median_ns".
    void report(benchmark::State& state);

private:
    static constexpr std::uint64_t refusedBit = std::uint64_t{1} << 63;
    std::vector<std::vector<std::uint64_t>> perThread_;
};

}  // namespace krprax::bench
