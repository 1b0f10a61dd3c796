// SPDX-License-Identifier: MIT
// Seeded fault: a header with an empty value is left out (what curl does with "Name:").
#include "DelegatingClient.hpp"

#include <iterator>

namespace krprax::conformance::faults {
namespace {

using foundation::httpclient::WebServiceClient;

WebServiceClient::HeaderMap withoutEmptyValues(WebServiceClient::HeaderMap headers)
{
    for (auto header = headers.begin(); header != headers.end();) {
        header = header->second.empty() ? headers.erase(header) : std::next(header);
    }
    return headers;
}

class Forgetful : public DelegatingClient {
public:
    using DelegatingClient::DelegatingClient;
    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override
    {
        real_->makeWebServiceTransaction(url, withoutEmptyValues(headers), body, response, connectTimeoutSeconds,
                                         retries, method);
    }
    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override
    {
        real_->GET(url, withoutEmptyValues(headers), parameters, handler);
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    using namespace krprax::conformance::faults;
    return std::make_shared<Forgetful>(makeRealClient(std::move(selector)));
}
