// SPDX-License-Identifier: MIT
#include "whitelist/parseWhitelist.hpp"

#include "whitelist/whitelistBounds.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <stdexcept>

namespace prax {

// Strips each line down to its pattern and checks both bounds before appending it. A throw leaves
// the earlier patterns in the list; loadFunctionWhitelist therefore passes a local one.
void parseWhitelist(std::istream& in, std::list<std::string>& patterns)
{
    std::size_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Without a "#" find returns npos, which erase would reject with an exception; the line's
        // size erases nothing.
        line.erase(std::min(line.find('#'), line.size()));
        // White space as the global locale classifies it, carriage returns included.
        boost::algorithm::trim(line);
        if (line.empty()) {
            continue;
        }
        if (line.size() > whitelistBounds::maxPatternLength) {
            throw std::length_error("a whitelist pattern is longer than " +
                                    std::to_string(whitelistBounds::maxPatternLength) + " bytes");
        }
        // Counts this call's patterns, not those already listed.
        if (++count > whitelistBounds::maxPatterns) {
            throw std::length_error("the whitelist has more than " + std::to_string(whitelistBounds::maxPatterns) +
                                    " patterns");
        }
        patterns.push_back(line);
    }
}

}  // namespace prax
