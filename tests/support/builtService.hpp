// SPDX-License-Identifier: MIT
// The built library, loaded with dlopen as a host loads it, and a service object from its
// entry function. The library is never closed and the object never deleted: the scenarios
// that use them end the process while the worker may still run.
#pragma once

#include <krprax/host/prax_service.hpp>

namespace krprax::test {

prax::detail::PRAXService& loadBuiltService();
extern prax::detail::PRAXService* loadedService;

}  // namespace krprax::test
