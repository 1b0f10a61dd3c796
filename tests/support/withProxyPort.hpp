// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::test {

// A proxy setting written for any port: "@PORT@" becomes the real proxy's port, "@WRAPPED@"
// that port plus 65536 (which the low 16 bits would turn into the proxy's port).
std::string withProxyPort(std::string text, unsigned short port);

}  // namespace krprax::test
