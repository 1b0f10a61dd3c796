// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace praxhost {

// True for four dot-separated runs of decimal digits, such as "1.0.0.0".
bool isLibraryVersion(const std::string& text);

}  // namespace praxhost
