// SPDX-License-Identifier: MIT
#include "collector/console/describeConfigRequest.hpp"

#include "collector/console/consoleText.hpp"

#include "collector/records/formatTimestamp.hpp"

#include <sstream>

namespace krprax::collector {

// Builds the block from a heading with the time of receipt, a line with method and path, and an
// indented line such as "    a = 1" per query parameter; without parameters it ends after the
// second line.
std::string describeConfigRequest(const ReceivedRequest& request)
{
    std::ostringstream block;
    block << "== configuration request " << formatTimestamp(request.receivedAt) << '\n'
          << consoleText(request.method, LineFeeds::Escape) << ' ' << consoleText(request.path, LineFeeds::Escape)
          << '\n';
    for (const auto& [name, value] : request.query)
        block << "    " << consoleText(name, LineFeeds::Escape) << " = " << consoleText(value, LineFeeds::Escape)
              << '\n';
    return block.str();
}

}  // namespace krprax::collector
