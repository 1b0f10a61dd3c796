// SPDX-License-Identifier: MIT
// The small out-of-line members of the host HTTP client's types; the client itself is
// WebServiceClientCurl.
#include <krprax/host/http_client.hpp>

#include "platform/http_client/WebServiceClientCurl.hpp"

#include <utility>

namespace foundation::network {

IRI::IRI(std::u16string text) : text_(std::move(text)) {}

}  // namespace foundation::network

namespace foundation::httpproxy {

Proxy::Proxy(std::u16string host, unsigned short port) : host_(std::move(host)), port_(port) {}

}  // namespace foundation::httpproxy

namespace foundation::httpclient {

HttpStatusError::HttpStatusError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}

std::shared_ptr<WebServiceClient> makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    return std::make_shared<WebServiceClientCurl>(std::move(selector));
}

}  // namespace foundation::httpclient
