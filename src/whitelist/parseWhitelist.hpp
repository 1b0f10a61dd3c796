#pragma once

#include <istream>
#include <list>
#include <string>

namespace prax {
// Appends one pattern per non-empty line, comments ("#" on) and surrounding blanks removed.
void parseWhitelist(std::istream& in, std::list<std::string>& patterns);
}
