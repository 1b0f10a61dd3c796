#pragma once

#include "whitelist/FunctionMatcher.hpp"

#include <list>
#include <string>

namespace prax {
// "^(" + glob2regex of each pattern joined by "|" + ")$"; an empty list changes nothing.
void buildFunctionMatcher(const std::list<std::string>& patterns, FunctionMatcher& matcher);
}
