// SPDX-License-Identifier: MIT
#include <krprax/platform/control.hpp>

#include <mutex>

namespace krprax::platform {
namespace {

// Set by a host or test thread, read by the worker at every request.
std::mutex optionsMutex;

HttpClientOptions& currentOptions()
{
    // Never destroyed: a worker that stop let go may still post while the process exits.
    static auto* const options = new HttpClientOptions();
    return *options;
}

}  // namespace

void setHttpClientOptions(const HttpClientOptions& options)
{
    std::lock_guard<std::mutex> lock(optionsMutex);
    currentOptions() = options;
}

HttpClientOptions httpClientOptions()
{
    std::lock_guard<std::mutex> lock(optionsMutex);
    return currentOptions();
}

}  // namespace krprax::platform
