// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <list>
#include <string>

namespace prax {
// What the matcher for these patterns costs RE2 to build, in parser nodes: an upper estimate
// (one per run of literal characters, per operator and per pattern, two per "*" and "+"),
// except for a pattern with a brace, which may be a counted repetition that RE2 expands as
// many times as it counts: that pattern counts the instructions RE2 compiles for it alone.
// A pattern with a brace that is no expression alone, only beside its neighbours, weighs
// its characters times its counts, and when it closes a group opened before it, everything
// before it that many times more, at an instruction per character of their expressions.
// Stops, with a figure past `limit`, as soon as the sum passes it. Never refuses a pattern:
// the joined text's compilation decides what is valid.
std::size_t matcherWeight(const std::list<std::string>& patterns, std::size_t limit);
}  // namespace prax
