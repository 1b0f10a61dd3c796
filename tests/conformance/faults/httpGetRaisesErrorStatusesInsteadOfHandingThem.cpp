// SPDX-License-Identifier: MIT
// Seeded fault: GET raises an error for a status of 400 or more instead of handing it to the
// handler.
#include "DelegatingClient.hpp"

#include <stdexcept>
#include <string>

namespace krprax::conformance::faults {
namespace {

class RaisingClient : public DelegatingClient {
public:
    using DelegatingClient::DelegatingClient;
    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override
    {
        real_->GET(url, headers, parameters, [&handler](int status, std::istream& body) {
            if (status >= 400) {
                throw std::runtime_error("HTTP status " + std::to_string(status));
            }
            handler(status, body);
        });
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector)
{
    using namespace krprax::conformance::faults;
    return std::make_shared<RaisingClient>(makeRealClient(std::move(selector)));
}
