// SPDX-License-Identifier: MIT
// The platform's HTTP client behind a front that a fault changes one operation of; the front
// is what makeWebServiceClient answers in the fault's variant of the kit.
#pragma once

#include "realSymbol.hpp"

#include <krprax/host/http_client.hpp>

#include <memory>

namespace krprax::conformance::faults {

using MakeClient = std::shared_ptr<foundation::httpclient::WebServiceClient> (*)(
    std::shared_ptr<foundation::httpproxy::ProxySelector>);

inline std::shared_ptr<foundation::httpclient::WebServiceClient>
makeRealClient(std::shared_ptr<foundation::httpproxy::ProxySelector> selector)
{
    static const auto make = realSymbol<MakeClient>(
        "_ZN10foundation10httpclient20makeWebServiceClientESt10shared_ptrINS_9httpproxy13ProxySelectorEE");
    return make(std::move(selector));
}

class DelegatingClient : public foundation::httpclient::WebServiceClient {
public:
    explicit DelegatingClient(std::shared_ptr<WebServiceClient> real) : real_(std::move(real)) {}

    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override
    {
        real_->makeWebServiceTransaction(url, headers, body, response, connectTimeoutSeconds, retries, method);
    }
    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override
    {
        real_->GET(url, headers, parameters, handler);
    }

protected:
    std::shared_ptr<WebServiceClient> real_;
};

}  // namespace krprax::conformance::faults
