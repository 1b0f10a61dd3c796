// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace krprax::bench {

// Runs `measure` in a child process made by fork() and returns the figures it measured, or
// nothing when the child failed. For what may happen once per process (start, stop). The
// figures come back through a pipe of their own; the child's standard output goes nowhere,
// and it ends with _exit, so neither it nor the stdio buffers it inherited write into the
// parent's report.
std::optional<std::vector<double>> measuredInChild(std::size_t figureCount,
                                                   const std::function<std::vector<double>()>& measure);

}  // namespace krprax::bench
