// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace praxhost {

// libkrprax_impl.so next to this program (a build folder), else in the library folder of
// the installation this program belongs to, else in the configured installed library
// folder. The first that exists; the last when none does, so the error names it.
std::string defaultLibraryPath();

}  // namespace praxhost
