// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// The installation identifier of kavlor.prax; empty in standalone mode, where there is no
// installation. A stored value that is not a string raises the store's read error.
std::string readInstallationId();

}  // namespace prax::detail
