// SPDX-License-Identifier: MIT
#include "proxy/parseProxyPort.hpp"

#include <boost/lexical_cast.hpp>

namespace prax::detail {

int parseProxyPort(const std::string& text)
{
    int port = 0;
    if (!boost::conversion::try_lexical_convert(text, port)) {
        return 0;
    }
    return port;
}

}  // namespace prax::detail
