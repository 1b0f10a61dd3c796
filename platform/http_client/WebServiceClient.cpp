// SPDX-License-Identifier: MIT
#include "host/http_client.hpp"

#include "platform/http_client/WebServiceClientCurl.hpp"

#include <utility>

namespace foundation::httpclient {

// Creates the curl-based client behind the base interface, moving the selector in; a null selector
// makes every connection direct.
std::shared_ptr<WebServiceClient> makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    return std::make_shared<WebServiceClientCurl>(std::move(selector));
}

}  // namespace foundation::httpclient
