#include "udc/createCollectionService.hpp"

#include "host/http_client.hpp"
#include "host/i18n.hpp"
#include "host/preferences.hpp"
#include "host/settings.hpp"
#include "proxy/ProxyProviderPtrAdapter.hpp"
#include "proxy/makeProxyProvider.hpp"

namespace prax::detail {

std::shared_ptr<UsageDataCollectionServiceImpl> createCollectionService()
{
    std::string installationId;
    if (!svIsStandaloneMode()) {
        const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
        installationId = fl::i18n::to_string(root->getNode("kavlor.prax")->get<std::u16string>("installationId", ""));
    }

    using Adapter = foundation::httpclient::detail::ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>;
    const std::shared_ptr<foundation::httpproxy::ProxySelector> selector =
        std::make_shared<Adapter>(makeProxyProvider());
    auto client = foundation::httpclient::makeWebServiceClient(selector);
    return std::make_shared<UsageDataCollectionServiceImpl>(installationId, std::move(client));
}

}  // namespace prax::detail
