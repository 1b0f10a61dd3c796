// SPDX-License-Identifier: MIT
#include "config/requestPRAXConfig.hpp"

#include "actor/processExit.hpp"
#include "actor/productInfoService.hpp"
#include "config/configLogger.hpp"
#include "config/praxConfigUrl.hpp"
#include "config/processResponse.hpp"
#include "config/readClientKey.hpp"
#include "config/readInstallationId.hpp"
#include <krprax/host/frontend.hpp>
#include <krprax/host/i18n.hpp>

namespace prax::detail {

// Gathers the headers and query parameters first, then makes one GET whose answer goes to
// processResponse, so an exception from readInstallationId ends the call with nothing sent.
void requestPRAXConfig(foundation::httpclient::WebServiceClient& client)
{
    const std::string url = praxConfigUrl();
    // The key file is read again for each request, so a replaced key takes effect without a
    // restart; a missing or malformed key leaves the header value empty.
    const foundation::httpclient::WebServiceClient::HeaderMap headers{
        {"x-kr-authentication", readClientKey()},
        {"x-kr-udc-client-version", "1.0"},
        {"Content-Type", "application/xml"},
        {"Accept-Language", fl::i18n::KrLocale::global().getLocaleName(0)},
    };
    const ProductInfoService& product = productInfoService();
    // Values go in raw, because GET percent-encodes them into the query string.
    const foundation::httpclient::WebServiceClient::ParameterMap parameters{
        {"entitlementId", product.entitlementId()},      {"settingsGroup", prax::getSettingsGroup()},
        {"installationId", readInstallationId()},        {"machineHash", prax::getMachineHash()},
        {"applicationName", prax::getApplicationName()}, {"applicationVersion", product.releaseFamily()},
    };
    configLogger.log(foundation::core::log::traceLevel, "Fetching prax settings updates from prax config service");
    refuseRequestOnceExiting();
    // The handler receives every status, not only 200; transport failures throw to the caller.
    client.GET(url, headers, parameters, &processResponse);
}

}  // namespace prax::detail
