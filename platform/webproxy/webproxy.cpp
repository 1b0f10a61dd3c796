// SPDX-License-Identifier: MIT
// The small out-of-line members of the host proxy library's types; the system's own
// proxies are DefaultSystemProxies.
#include <krprax/host/webproxy.hpp>

#include "platform/webproxy/ProxyOrigin.hpp"

#include <string>
#include <utility>

namespace webproxy {

ProxyInfo::ProxyInfo(std::wstring host, int port, std::wstring username, std::wstring password)
    : host_(std::move(host)), port_(port), username_(std::move(username)), password_(std::move(password))
{
}

ProxyProvider::ProxyProvider(std::shared_ptr<SystemProxiesIntf> systemProxies,
                             std::vector<std::shared_ptr<ProxyTypeIntf>> sources)
    : systemProxies_(std::move(systemProxies)), sources_(std::move(sources))
{
}

std::vector<ProxyInfo> ProxyProvider::getProxyListForUrl(const std::wstring& url) const
{
    for (std::size_t index = 0; index < sources_.size(); ++index) {
        const auto& source = sources_[index];
        if (source && source->hasProxy()) {
            ProxyInfo answer = source->getProxyInfo();
            krprax::platform::ProxyOrigin::note("proxy source " + std::to_string(index + 1), answer);
            return {std::move(answer)};
        }
    }
    if (!systemProxies_) {
        return {};
    }
    return systemProxies_->getProxiesForUrl(url);
}

}  // namespace webproxy
