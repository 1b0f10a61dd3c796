// SPDX-License-Identifier: MIT
#include "proxy/makeProxyProvider.hpp"

#include "proxy/EnvironmentProxyType.hpp"
#include "proxy/PreferencesProxyType.hpp"

#include <vector>

// Assembles the provider from newly made sources. Both stored sources read their settings during
// this call, so later changes to them need a new provider, and unconvertible text makes the call
// throw.
std::shared_ptr<webproxy::ProxyProvider> makeProxyProvider()
{
    std::vector<std::shared_ptr<webproxy::ProxyTypeIntf>> sources;
    // First in the list, so its host wins over the preferences.
    sources.push_back(std::make_shared<prax::detail::EnvironmentProxyType>());
    sources.push_back(std::make_shared<prax::detail::PreferencesProxyType>());
    const std::shared_ptr<webproxy::SystemProxiesIntf> systemProxies =
        std::make_shared<webproxy::DefaultSystemProxies>();
    return std::make_shared<webproxy::ProxyProvider>(systemProxies, std::move(sources));
}
