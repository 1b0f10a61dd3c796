// SPDX-License-Identifier: MIT
#include "support/CapturingWebServiceClient.hpp"

#include <sstream>

namespace krprax::bench {

// Stores a copy of each request in call order and answers 200 at once, so the calling service
// carries on as if the post had succeeded. Reads are answered with 404 and an empty stream.
void CapturingWebServiceClient::makeWebServiceTransaction(const std::string& url, const HeaderMap& headers,
                                                          const std::string& body, WebServiceResponse& response, int,
                                                          int, const std::string&)
{
    posts.push_back({url, headers, body});
    response = {200, {}};
}

void CapturingWebServiceClient::GET(const std::string&, const HeaderMap&, const ParameterMap&,
                                    const ResponseHandler& handler)
{
    std::istringstream empty;
    handler(404, empty);
}

}  // namespace krprax::bench
