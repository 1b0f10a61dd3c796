#pragma once

#include "whitelist/FunctionMatcher.hpp"

#include <istream>
#include <list>
#include <string>

namespace prax {
// From KR_WS_FUNCTION_WHITELIST_FILE, else the packed whitelist in the settings.
void loadFunctionWhitelist(std::string& version, FunctionMatcher& matcher, std::list<std::string>& patterns);
// Appends one pattern per non-empty line, comments ("#" on) and surrounding blanks removed.
void parseWhitelist(std::istream& in, std::list<std::string>& patterns);
}
