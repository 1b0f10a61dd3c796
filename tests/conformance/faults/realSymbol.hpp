// SPDX-License-Identifier: MIT
// A seeded fault stands in front of one platform symbol: the kit's variant defines the
// symbol itself, so the dynamic linker binds the kit's calls to it, and the fault reaches the
// platform's own definition behind it by name.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace krprax::conformance::faults {

// Member functions are taken as functions of their object pointer and arguments.
template <class Function>
Function realSymbol(const char* mangledName)
{
    void* symbol = ::dlsym(RTLD_NEXT, mangledName);
    if (symbol == nullptr) {
        std::fprintf(stderr, "seeded fault: the platform has no symbol %s\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace krprax::conformance::faults
