#pragma once

#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/parseWhitelist.hpp"

#include <list>
#include <string>

namespace prax {
// From KR_WS_FUNCTION_WHITELIST_FILE, else the packed whitelist in the settings.
void loadFunctionWhitelist(std::string& version, FunctionMatcher& matcher, std::list<std::string>& patterns);
}
