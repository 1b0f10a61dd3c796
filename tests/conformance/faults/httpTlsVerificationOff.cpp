// SPDX-License-Identifier: MIT
// Seeded fault: the client accepts any server certificate.
#include "CarelessCurlClient.hpp"

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    return krprax::conformance::faults::makeCarelessClient(std::move(selector), {false, false});
}
