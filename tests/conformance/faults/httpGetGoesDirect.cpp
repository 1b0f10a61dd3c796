// SPDX-License-Identifier: MIT
// Seeded fault: a GET goes direct while a POST uses the proxy the selector names.
#include "DelegatingClient.hpp"

namespace krprax::conformance::faults {
namespace {

class DirectOnly : public foundation::httpproxy::ProxySelector {
public:
    std::vector<foundation::httpproxy::Proxy> selectProxies(const foundation::network::IRI&) override { return {}; }
};

class DirectGet : public DelegatingClient {
public:
    using DelegatingClient::DelegatingClient;
    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override
    {
        direct_->GET(url, headers, parameters, handler);
    }

private:
    const std::shared_ptr<WebServiceClient> direct_ = makeRealClient(std::make_shared<DirectOnly>());
};

}  // namespace
}  // namespace krprax::conformance::faults

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    using namespace krprax::conformance::faults;
    return std::make_shared<DirectGet>(makeRealClient(std::move(selector)));
}
