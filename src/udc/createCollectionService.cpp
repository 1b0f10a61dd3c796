// SPDX-License-Identifier: MIT
#include "udc/createCollectionService.hpp"

#include "config/readInstallationId.hpp"
#include "proxy/ProxyProviderPtrAdapter.hpp"
#include "proxy/makeProxyProvider.hpp"
#include <krprax/host/http_client.hpp>

namespace prax::detail {

// Hands ownership along a chain: the proxy provider goes into the adapter, the adapter as selector
// into the client, and the client into the service the caller receives.
std::shared_ptr<UsageDataCollectionServiceImpl> createCollectionService()
{
    const std::string installationId = readInstallationId();

    using Adapter = foundation::httpclient::detail::ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>;
    // Held as the base type, which hides the adapter from the client.
    const std::shared_ptr<foundation::httpproxy::ProxySelector> selector =
        std::make_shared<Adapter>(makeProxyProvider());
    auto client = foundation::httpclient::makeWebServiceClient(selector);
    return std::make_shared<UsageDataCollectionServiceImpl>(installationId, std::move(client));
}

}  // namespace prax::detail
