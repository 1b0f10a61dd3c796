// SPDX-License-Identifier: MIT
#include "proxy/parseProxyPort.hpp"

#include <boost/lexical_cast.hpp>

namespace prax::detail {

// Converts the whole text before checking the range: "8080" gives 8080, while "70000", "-1" and
// "80a" give 0.
int parseProxyPort(const std::string& text)
{
    constexpr int highestPort = 65535;
    int port = 0;
    if (!boost::conversion::try_lexical_convert(text, port) || port < 0 || port > highestPort) {
        return 0;
    }
    return port;
}

}  // namespace prax::detail
