// SPDX-License-Identifier: MIT
#include "host/webproxy.hpp"

#include <utility>

namespace webproxy {

ProxyProvider::ProxyProvider(std::shared_ptr<SystemProxiesIntf> systemProxies,
                             std::vector<std::shared_ptr<ProxyTypeIntf>> sources)
    : systemProxies_(std::move(systemProxies)), sources_(std::move(sources))
{
}

std::vector<ProxyInfo> ProxyProvider::getProxyListForUrl(const std::wstring& url) const
{
    // Order is priority: the first non-null source that has a proxy supplies the whole one-element
    // list, and the URL plays no part in that choice.
    for (const auto& source : sources_) {
        if (source && source->hasProxy()) {
            return {source->getProxyInfo()};
        }
    }
    // Without a system lookup, the empty list means no proxy was found.
    if (!systemProxies_) {
        return {};
    }
    return systemProxies_->getProxiesForUrl(url);
}

}  // namespace webproxy
