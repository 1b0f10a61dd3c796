// SPDX-License-Identifier: MIT
// The library's exported entry function and build facts; everything else stays hidden.
#include "krprax_build_config.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "util/Export.hpp"
#include <krprax/host/prax_service.hpp>

extern "C" {

KRPRAX_EXPORT extern const char* const libkrprax_impl_version;
KRPRAX_EXPORT extern const char* const libkrprax_impl_relative_path;
KRPRAX_EXPORT extern const char* const libkrprax_impl_build_date;

const char* const libkrprax_impl_version = krprax::build::version;
const char* const libkrprax_impl_relative_path = krprax::build::relativePath;
const char* const libkrprax_impl_build_date = __DATE__;

KRPRAX_EXPORT prax::detail::PRAXService* praxLoadServiceImpl()
{
    return new prax::detail::PRAXServiceImpl();
}

KRPRAX_EXPORT const char* praxImplVersion()
{
    return krprax::build::version;
}

}  // extern "C"
