// SPDX-License-Identifier: MIT
// Stand-ins for a broken libkrprax_impl.so: without the entry function, or with a version
// that is not four numbers. prax-host must refuse both before calling anything.
#include <krprax/host/prax_service.hpp>

extern "C" {

__attribute__((visibility("default"))) extern const char* const libkrprax_impl_version;
const char* const libkrprax_impl_version = KRPRAX_FAKE_VERSION;

#ifdef KRPRAX_FAKE_WITH_ENTRY
__attribute__((visibility("default"))) prax::detail::PRAXService* praxLoadServiceImpl()
{
    return nullptr;
}
#endif
}
