// SPDX-License-Identifier: MIT
// A web-service client that sends nothing and keeps each request, so a benchmark can post
// exactly what the system would post.
#pragma once

#include <krprax/host/http_client.hpp>

#include <string>
#include <vector>

namespace krprax::bench {

struct CapturedPost {
    std::string url;
    foundation::httpclient::WebServiceClient::HeaderMap headers;
    std::string body;
};

class CapturingWebServiceClient : public foundation::httpclient::WebServiceClient {
public:
    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override;
    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override;

    std::vector<CapturedPost> posts;
};

}  // namespace krprax::bench
