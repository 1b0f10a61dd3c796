// SPDX-License-Identifier: MIT
#include "platform/webproxy/ProxyOrigin.hpp"

#include <utility>

namespace krprax::platform {
namespace {

// The selector runs on the thread that performs the request.
thread_local ProxyOrigin lastOrigin;

}  // namespace

void ProxyOrigin::note(std::string source, const webproxy::ProxyInfo& answer)
{
    lastOrigin.source = std::move(source);
    lastOrigin.heldCredentials = !answer.getUsername().empty() || !answer.getPassword().empty();
}

ProxyOrigin ProxyOrigin::take()
{
    return std::exchange(lastOrigin, ProxyOrigin());
}

}  // namespace krprax::platform
