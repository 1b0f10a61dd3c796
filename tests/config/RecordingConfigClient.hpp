// SPDX-License-Identifier: MIT
// A stand-in for the HTTP client that records configuration requests and answers each with
// a set status and body, for tests about what is asked and written rather than the network.
#pragma once

#include <krprax/host/http_client.hpp>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace krprax::test {

struct RecordedGet {
    std::string url;
    foundation::httpclient::WebServiceClient::HeaderMap headers;
    foundation::httpclient::WebServiceClient::ParameterMap parameters;
};

class RecordingConfigClient : public foundation::httpclient::WebServiceClient {
public:
    std::vector<RecordedGet> gets;
    int status = 204;
    std::string body;
    // Run instead of answering, e.g. to throw as a failed exchange does.
    std::function<void()> failure;

    void makeWebServiceTransaction(const std::string& /*url*/, const HeaderMap& /*headers*/,
                                   const std::string& /*body*/, WebServiceResponse& /*response*/,
                                   int /*connectTimeoutSeconds*/, int /*retries*/,
                                   const std::string& /*method*/) override
    {
        throw std::logic_error("the configuration client only reads");
    }

    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override
    {
        gets.push_back(RecordedGet{url, headers, parameters});
        if (failure) {
            failure();
        }
        std::istringstream in(body);
        handler(status, in);
    }
};

}  // namespace krprax::test
