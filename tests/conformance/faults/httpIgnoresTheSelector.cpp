// SPDX-License-Identifier: MIT
// Seeded fault: the client never asks the selector it was given and always connects directly.
#include "DelegatingClient.hpp"

namespace {

class DirectOnly : public foundation::httpproxy::ProxySelector {
public:
    std::vector<foundation::httpproxy::Proxy> selectProxies(const foundation::network::IRI&) override { return {}; }
};

}  // namespace

std::shared_ptr<foundation::httpclient::WebServiceClient>
foundation::httpclient::makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector>)
{
    return krprax::conformance::faults::makeRealClient(std::make_shared<DirectOnly>());
}
