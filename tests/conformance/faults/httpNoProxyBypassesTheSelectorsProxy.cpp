// SPDX-License-Identifier: MIT
// Seeded fault: curl's own reading of no_proxy sends a request past the proxy the selector named.
#include "CarelessCurlClient.hpp"

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    krprax::conformance::faults::Carelessness carelessness;
    carelessness.honoursNoProxy = true;
    return krprax::conformance::faults::makeCarelessClient(std::move(selector), carelessness);
}
