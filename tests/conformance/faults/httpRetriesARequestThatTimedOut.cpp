// SPDX-License-Identifier: MIT
// Seeded fault: a request that timed out is tried again, as many times as retries allows,
// although the server may have had it.
#include "DelegatingClient.hpp"

#include <stdexcept>

namespace krprax::conformance::faults {
namespace {

class RetryingClient : public DelegatingClient {
public:
    using DelegatingClient::DelegatingClient;
    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override
    {
        for (int attempt = 0;; ++attempt) {
            try {
                real_->makeWebServiceTransaction(url, headers, body, response, connectTimeoutSeconds, 0, method);
                return;
            } catch (const foundation::httpclient::HttpStatusError&) {
                throw;
            } catch (const std::exception&) {
                if (attempt >= retries) {
                    throw;
                }
            }
        }
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    using namespace krprax::conformance::faults;
    return std::make_shared<RetryingClient>(makeRealClient(std::move(selector)));
}
