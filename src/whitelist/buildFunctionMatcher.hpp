// SPDX-License-Identifier: MIT
#pragma once

#include "whitelist/FunctionMatcher.hpp"

#include <list>
#include <string>

namespace prax {
// "^(" + glob2regex of each pattern joined by "|" + ")$"; an empty list changes nothing.
// Throws std::length_error past the matcher weight of whitelistBounds, InvalidMatcherPattern
// for a text the engine rejects; the matcher is then unchanged.
void buildFunctionMatcher(const std::list<std::string>& patterns, FunctionMatcher& matcher);
}  // namespace prax
