// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// A proxy port as configured, converted as Boost.LexicalCast converts to int: an optional
// sign and decimal digits, nothing else, within the range of int; 0 when it does not
// convert. Whether the number is a port is for the caller to decide.
int parseProxyPort(const std::string& text);

}  // namespace prax::detail
