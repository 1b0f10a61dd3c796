// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// KR_WS_PRAX_OVERRIDE (verbatim) or the built-in base URL, followed by "/kavlor/prax";
// the variable is read at every call.
std::string praxConfigUrl();

}  // namespace prax::detail
