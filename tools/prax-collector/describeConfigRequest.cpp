#include "describeConfigRequest.hpp"

#include "collector/formatTimestamp.hpp"

#include <sstream>

namespace krprax::collector::program {

std::string describeConfigRequest(const ReceivedRequest& request) {
    std::ostringstream block;
    block << "== configuration request " << formatTimestamp(request.receivedAt) << '\n'
          << request.method << ' ' << request.path << '\n';
    for (const auto& [name, value] : request.query)
        block << "    " << name << " = " << value << '\n';
    return block.str();
}

}  // namespace krprax::collector::program
