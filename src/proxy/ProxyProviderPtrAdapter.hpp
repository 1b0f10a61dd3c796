// SPDX-License-Identifier: MIT
// Lets the HTTP client ask the host proxy provider which proxies to use for a URL.
#pragma once

#include <krprax/host/http_client.hpp>
#include <krprax/host/webproxy.hpp>

#include <memory>
#include <vector>

namespace foundation::httpclient::detail {

template <class ProviderPtr>
class ProxyProviderPtrAdapter;

template <>
class ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>> : public httpproxy::ProxySelector {
public:
    explicit ProxyProviderPtrAdapter(std::shared_ptr<webproxy::ProxyProvider> provider);

    // The provider's proxies in its order, as host and port only: the client gets no
    // credentials.
    std::vector<httpproxy::Proxy> selectProxies(const network::IRI& url) override;

private:
    std::shared_ptr<webproxy::ProxyProvider> provider;
};

}  // namespace foundation::httpclient::detail
