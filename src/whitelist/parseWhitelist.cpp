#include "whitelist/parseWhitelist.hpp"

#include <boost/algorithm/string/trim.hpp>

namespace prax {

void parseWhitelist(std::istream& in, std::list<std::string>& patterns)
{
    std::string line;
    while (std::getline(in, line)) {
        line.erase(std::min(line.find('#'), line.size()));
        // White space as the global locale classifies it, carriage returns included.
        boost::algorithm::trim(line);
        if (!line.empty()) {
            patterns.push_back(line);
        }
    }
}

}  // namespace prax
