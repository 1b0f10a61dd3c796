// SPDX-License-Identifier: MIT
#include "support/withProxyPort.hpp"

namespace krprax::test {

std::string withProxyPort(std::string text, unsigned short port)
{
    for (auto at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@")) {
        text.replace(at, 6, std::to_string(port));
    }
    for (auto at = text.find("@WRAPPED@"); at != std::string::npos; at = text.find("@WRAPPED@")) {
        text.replace(at, 9, std::to_string(port + 65536));
    }
    return text;
}

}  // namespace krprax::test
