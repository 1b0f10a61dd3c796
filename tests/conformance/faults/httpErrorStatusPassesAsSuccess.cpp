// SPDX-License-Identifier: MIT
// Seeded fault: a POST answered with an error status returns as if it had succeeded, the
// status only in the response object that the library never inspects.
#include "DelegatingClient.hpp"

namespace krprax::conformance::faults {
namespace {

class QuietClient : public DelegatingClient {
public:
    using DelegatingClient::DelegatingClient;
    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override
    {
        try {
            real_->makeWebServiceTransaction(url, headers, body, response, connectTimeoutSeconds, retries, method);
        } catch (const foundation::httpclient::HttpStatusError& error) {
            response.status = error.status();
        }
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    using namespace krprax::conformance::faults;
    return std::make_shared<QuietClient>(makeRealClient(std::move(selector)));
}
