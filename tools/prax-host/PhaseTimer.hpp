// SPDX-License-Identifier: MIT
// Measures prax-host's own start-up phases on the steady clock, for the start-up timing
// notices. Times are in seconds: total from the program's start to the phase's end, item
// the phase's own duration, gap the time since the end of the previous phase of the same depth.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace praxhost {

struct MeasuredPhase {
    std::uint64_t depth = 0;
    std::string name;
    double total = 0, item = 0, gap = 0;
};

class PhaseTimer {
public:
    using Clock = std::chrono::steady_clock;

    explicit PhaseTimer(Clock::time_point origin);

    // Runs the phase and records its times; an exception leaves it unrecorded.
    template <class Phase>
    void measure(std::uint64_t depth, const std::string& name, Phase&& phase)
    {
        const Clock::time_point begin = Clock::now();
        phase();
        record(depth, name, begin, Clock::now());
    }
    // A phase measured elsewhere, such as the whole start-up around its parts.
    void record(std::uint64_t depth, const std::string& name, Clock::time_point begin, Clock::time_point end);

    // In the order the phases ended.
    const std::vector<MeasuredPhase>& phases() const { return phases_; }

private:
    Clock::time_point origin_;
    std::vector<MeasuredPhase> phases_;
    std::vector<Clock::time_point> lastEndAtDepth_;
};

}  // namespace praxhost
