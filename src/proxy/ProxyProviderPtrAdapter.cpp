// SPDX-License-Identifier: MIT
#include "proxy/ProxyProviderPtrAdapter.hpp"

#include <krprax/host/i18n.hpp>

#include <utility>

namespace foundation::httpclient::detail {

// Translates between the HTTP client and the host's proxy provider: the URL goes in as wide text,
// and each record found comes back as a host and port. Nothing is cached, so every selection asks
// the provider again, and what it throws reaches the client. The provider must not be null.
ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>::ProxyProviderPtrAdapter(
    std::shared_ptr<webproxy::ProxyProvider> provider)
    : provider(std::move(provider))
{
}

std::vector<httpproxy::Proxy>
ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>::selectProxies(const network::IRI& url)
{
    const std::vector<webproxy::ProxyInfo> found =
        provider->getProxyListForUrl(fl::i18n::to_wstring(url.toAsciiString()));
    std::vector<httpproxy::Proxy> proxies;
    proxies.reserve(found.size());
    for (const webproxy::ProxyInfo& info : found) {
        // The client's record holds 16 bits; the sources keep ports within that range.
        const auto port = static_cast<unsigned short>(info.getPort());
        proxies.emplace_back(fl::i18n::to_ustring(info.getHost()), port);
    }
    return proxies;
}

}  // namespace foundation::httpclient::detail
