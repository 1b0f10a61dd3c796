// SPDX-License-Identifier: MIT
// Seeded fault: a POST answered with a redirect is sent again to where the redirect points.
#include "CarelessCurlClient.hpp"

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    return krprax::conformance::faults::makeCarelessClient(std::move(selector), {true, true});
}
