// SPDX-License-Identifier: MIT
#include "prax-host/ServiceLoader.hpp"

#include "prax-host/ExitCode.hpp"
#include "prax-host/isLibraryVersion.hpp"

#include <dlfcn.h>

namespace praxhost {

ServiceLoader::ServiceLoader(const std::string& libraryPath) : path_(libraryPath)
{
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not in
    // mid-session; RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    handle_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw HostFailure(ExitLibrary,
                          reason != nullptr
                              ? std::string("cannot load the library: ") + reason  // dlerror names the file
                              : "cannot load the library '" + libraryPath + "'");
    }
    try {
        load_ = reinterpret_cast<PraxLoadServiceImplFn>(symbol("praxLoadServiceImpl"));
        // The exported symbol is a pointer variable, so dlsym returns the address of that pointer
        // and one dereference gives the text.
        const auto* versionText = static_cast<const char* const*>(symbol("libkrprax_impl_version"));
        version_ = *versionText != nullptr ? *versionText : "";
        if (!isLibraryVersion(version_)) {
            throw HostFailure(ExitLibrary, "'" + libraryPath + "' has the version '" + version_ +
                                               "', not four dot-separated numbers");
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle must be closed
        // here.
        dlclose(handle_);
        throw;
    }
}

ServiceLoader::~ServiceLoader()
{
    dlclose(handle_);
}

void* ServiceLoader::symbol(const char* name) const
{
    // Clears any older error, so that the dlerror call after dlsym reports on this lookup alone.
    dlerror();
    void* address = dlsym(handle_, name);
    const char* reason = dlerror();
    if (reason != nullptr || address == nullptr) {
        throw HostFailure(ExitLibrary, "'" + path_ + "' does not export " + name);
    }
    return address;
}

// The caller owns the returned object; a null from the entry function becomes an empty pointer.
std::unique_ptr<prax::detail::PRAXService> ServiceLoader::loadService() const
{
    return std::unique_ptr<prax::detail::PRAXService>(load_());
}

}  // namespace praxhost
