// SPDX-License-Identifier: MIT
#pragma once

#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/parseWhitelist.hpp"

#include <list>
#include <string>

namespace prax {
// From KR_WS_FUNCTION_WHITELIST_FILE, else the packed whitelist in the settings. A whitelist
// that does not unpack, parse or compile, or passes whitelistBounds, fails closed: nothing
// changes (no function is named) and the reason is traced on the whitelist's logger.
void loadFunctionWhitelist(std::string& version, FunctionMatcher& matcher, std::list<std::string>& patterns);
}  // namespace prax
