// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace krprax::bench {

// Busy-waits: unlike a sleep, the calling thread stays on its core, so the time between
// two operations is exact and only the thread under test goes idle, not the host thread.
void spinFor(std::chrono::nanoseconds duration);

}  // namespace krprax::bench
