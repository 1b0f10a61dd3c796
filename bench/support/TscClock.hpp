// SPDX-License-Identifier: MIT
// The processor's time-stamp counter: a per-operation time stamp costs a few nanoseconds,
// where a clock call would cost as much as the operation under test.
#pragma once

#include <cstdint>

namespace krprax::bench {

std::uint64_t tscNow();
// Counter ticks per nanosecond, measured once against the steady clock.
double tscTicksPerNanosecond();

}  // namespace krprax::bench
