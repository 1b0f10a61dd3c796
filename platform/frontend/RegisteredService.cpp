// SPDX-License-Identifier: MIT
// The service object the front end forwards error and warning reports to.
#include <krprax/platform/control.hpp>

#include <mutex>
#include <shared_mutex>

namespace krprax::platform {
namespace {

struct Registration {
    // Reports hold the lock shared while they call the service, so once registerService
    // returns, no report still uses the object it replaced and the host may delete it.
    std::shared_mutex mutex;
    prax::detail::PRAXService* service = nullptr;
};

Registration& registration()
{
    // Never destroyed: host threads may still report while the process exits.
    static auto* const instance = new Registration();
    return *instance;
}

template <class Call>
void withRegisteredService(const Call& call)
{
    Registration& current = registration();
    std::shared_lock<std::shared_mutex> lock(current.mutex);
    if (current.service != nullptr) {
        call(*current.service);
    }
}

}  // namespace

void registerService(prax::detail::PRAXService* service)
{
    Registration& current = registration();
    std::unique_lock<std::shared_mutex> lock(current.mutex);
    current.service = service;
}

}  // namespace krprax::platform

namespace prax {

void sendUnhandledError(const std::string& identifier, const std::string& message, const std::string& functionName)
{
    krprax::platform::withRegisteredService(
        [&](detail::PRAXService& service) { service.sendUnhandledError(identifier, message, functionName); });
}

void sendWarning(const std::string& identifier, const std::string& message)
{
    krprax::platform::withRegisteredService(
        [&](detail::PRAXService& service) { service.sendWarning(identifier, message); });
}

}  // namespace prax
