// SPDX-License-Identifier: MIT
#include "support/builtService.hpp"

#include "support/freshProcess.hpp"

#include <dlfcn.h>

#include <string>

namespace krprax::test {

// Reachable to the end, so that a leak check at exit does not count it.
prax::detail::PRAXService* loadedService = nullptr;

prax::detail::PRAXService& loadBuiltService()
{
    void* const library = dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        requireThat(false, std::string("dlopen: ") + dlerror());
    }
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(library, "praxLoadServiceImpl"));
    requireThat(load != nullptr, "the library has no entry function");
    loadedService = load();
    return *loadedService;
}

}  // namespace krprax::test
