// SPDX-License-Identifier: MIT
#include "proxy/StoredProxyType.hpp"

namespace prax::detail {

// Builds a new record from the stored fields at each call.
webproxy::ProxyInfo StoredProxyType::getProxyInfo() const
{
    return webproxy::ProxyInfo(host, port, username, password);
}

bool StoredProxyType::hasProxy() const
{
    // The host alone decides: port 0 still counts as a proxy.
    return !host.empty();
}

}  // namespace prax::detail
