// SPDX-License-Identifier: MIT
// The library, opened with dlopen the way the real front end opens it: resolves the entry
// function and the version, and makes service objects.
#pragma once

#include <krprax/host/prax_service.hpp>

#include <memory>
#include <string>

namespace praxhost {

class ServiceLoader {
public:
    // Throws HostFailure(ExitLibrary) when the file does not load, lacks praxLoadServiceImpl
    // or libkrprax_impl_version, or its version is not four dot-separated numbers.
    explicit ServiceLoader(const std::string& libraryPath);
    // dlclose; the library itself stays mapped (it is linked nodelete) in case a worker it
    // let go is still running.
    ~ServiceLoader();
    ServiceLoader(const ServiceLoader&) = delete;
    ServiceLoader& operator=(const ServiceLoader&) = delete;

    const std::string& path() const { return path_; }
    const std::string& version() const { return version_; }
    std::unique_ptr<prax::detail::PRAXService> loadService() const;

private:
    void* symbol(const char* name) const;

    std::string path_;
    void* handle_ = nullptr;
    PraxLoadServiceImplFn load_ = nullptr;
    std::string version_;
};

}  // namespace praxhost
