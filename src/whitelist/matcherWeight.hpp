// SPDX-License-Identifier: MIT
#pragma once

#include <list>
#include <string>

namespace prax {
// An upper estimate of the nodes RE2's parser makes of the matcher for these patterns: one
// per run of literal characters, per operator and per pattern, two per "*" and "+".
std::size_t matcherWeight(const std::list<std::string>& patterns);
}  // namespace prax
