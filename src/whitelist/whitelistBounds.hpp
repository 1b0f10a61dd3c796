// SPDX-License-Identifier: MIT
// What a whitelist from outside (the settings or the override file) may hold. Past any of
// these bounds the whole whitelist is refused: no function is named, all are still counted.
#pragma once

#include <cstddef>

namespace prax::whitelistBounds {

// The unpacked text, or the override file: 100,000 patterns of 160 bytes fit.
constexpr std::size_t maxTextBytes = std::size_t{16} << 20;
constexpr std::size_t maxPatterns = 100'000;
// A pattern is a path glob; the longest path Linux opens is 4,096 bytes.
constexpr std::size_t maxPatternLength = 4'096;
// The weight of the matcher (matcherWeight): estimated parser nodes, and for a pattern with
// a counted repetition the instructions RE2 compiles for it. RE2's parser gives up past a
// million nodes and then writes to stderr; 100,000 patterns of two wildcards each fit, and
// so do 20 patterns of 39 counted repetitions of 1,000, which RE2 builds in 0.2 s.
constexpr std::size_t maxMatcherWeight = 800'000;

}  // namespace prax::whitelistBounds
