// SPDX-License-Identifier: MIT
// The defined dynamic symbols of a shared library, demangled, as the dynamic linker sees
// them (read with nm).
#pragma once

#include <set>
#include <string>

namespace krprax::test {
std::set<std::string> exportedSymbols(const std::string& library);
}
