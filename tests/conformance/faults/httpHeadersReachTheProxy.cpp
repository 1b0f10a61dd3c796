// SPDX-License-Identifier: MIT
// Seeded fault: the request's headers are also sent in the CONNECT to the proxy.
#include "CarelessCurlClient.hpp"

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    krprax::conformance::faults::Carelessness carelessness;
    carelessness.headersReachTheProxy = true;
    return krprax::conformance::faults::makeCarelessClient(std::move(selector), carelessness);
}
