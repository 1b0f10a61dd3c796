// SPDX-License-Identifier: MIT
#pragma once

#include <list>
#include <string>

namespace prax {
// "^(" + glob2regex of each pattern, in list order, joined by "|" + ")$". Group 1 spans the
// whole alternation, so on a full match it is the whole path.
std::string functionMatcherText(const std::list<std::string>& patterns);
}  // namespace prax
