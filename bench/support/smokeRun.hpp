// SPDX-License-Identifier: MIT
#pragma once

namespace krprax::bench {

// True when KRPRAX_BENCH_SMOKE is set, as the test suite sets it: a row whose size is fixed
// in the program (a count of child processes, a window of seconds) runs at its smallest,
// so that every row can run once in seconds. Its figures then mean nothing.
bool smokeRun();

}  // namespace krprax::bench
