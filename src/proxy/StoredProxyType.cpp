// SPDX-License-Identifier: MIT
#include "proxy/StoredProxyType.hpp"

#include "proxy/parseProxyPort.hpp"

#include <stdexcept>

namespace prax::detail {

webproxy::ProxyInfo StoredProxyType::getProxyInfo() const
{
    if (refusedPortSetting != nullptr && hasProxy()) {
        // The text is not quoted: whatever was written there, a log is no place for it.
        throw std::runtime_error(std::string("proxy setting ") + refusedPortSetting +
                                 " is not a port from 1 to 65535; refused rather than connecting to another port"
                                 " or directly");
    }
    return webproxy::ProxyInfo(host, port, username, password);
}

bool StoredProxyType::hasProxy() const
{
    // The host alone decides: port 0 still counts as a proxy.
    return !host.empty();
}

void StoredProxyType::setPort(const std::string& text, const char* settingName)
{
    constexpr int highestPort = 65535;
    port = parseProxyPort(text);
    refusedPortSetting = port < 1 || port > highestPort ? settingName : nullptr;
}

}  // namespace prax::detail
