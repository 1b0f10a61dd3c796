// SPDX-License-Identifier: MIT
#include "prax-host/PhaseTimer.hpp"

namespace praxhost {
namespace {

double seconds(PhaseTimer::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

PhaseTimer::PhaseTimer(Clock::time_point origin) : origin_(origin) {}

void PhaseTimer::record(std::uint64_t depth, const std::string& name, Clock::time_point begin, Clock::time_point end)
{
    // A depth seen for the first time starts at the origin, so its first gap counts from there.
    if (lastEndAtDepth_.size() <= depth) {
        lastEndAtDepth_.resize(depth + 1, origin_);
    }
    Clock::time_point& previousEnd = lastEndAtDepth_[depth];
    // With origin 0, a phase from 1 s to 3 s gets total 3, item 2 and gap 1. One that begins
    // before the previous end gets gap 0, not a negative one.
    const double gap = begin > previousEnd ? seconds(begin - previousEnd) : 0.0;
    phases_.push_back({depth, name, seconds(end - origin_), seconds(end - begin), gap});
    previousEnd = end;
}

}  // namespace praxhost
