// SPDX-License-Identifier: MIT
// A file name in the temporary folder that no other test process uses: CTest runs tests
// side by side, each in its own process.
#pragma once

#include <string>

namespace krprax::test {
std::string scratchFile(const std::string& what);
}
