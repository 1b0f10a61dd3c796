// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// A proxy port as configured: an optional sign and decimal digits, nothing else, within
// 0 to 65535. Anything else is 0, so a typo never turns into some other valid port.
int parseProxyPort(const std::string& text);

}  // namespace prax::detail
