// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace krprax::conformance {
// How long a check waits for what should happen at once before it calls the behaviour
// broken: long enough for a loaded machine, short enough that a broken platform does not hang.
inline constexpr std::chrono::milliseconds generousDeadline{10000};
}  // namespace krprax::conformance
