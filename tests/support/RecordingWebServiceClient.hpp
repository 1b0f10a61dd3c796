// SPDX-License-Identifier: MIT
// A stand-in for the host's HTTP client that keeps every request, for tests that look at
// the documents and not at the network.
#pragma once

#include <krprax/host/http_client.hpp>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace krprax::test {

struct RecordedPost {
    std::string url;
    foundation::httpclient::WebServiceClient::HeaderMap headers;
    std::string body;
    int connectTimeoutSeconds = 0;
    int retries = 0;
    std::string method;

    boost::property_tree::ptree envelope() const
    {
        std::istringstream in(body);
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree);
        return tree;
    }
    // The payload document's text as the envelope carries it, unescaped once.
    std::string eventData() const { return envelope().get<std::string>("ns2:Events.ns2:Event.eventData"); }
    boost::property_tree::ptree payload() const
    {
        std::istringstream in(eventData());
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree);
        return tree;
    }
};

class RecordingWebServiceClient : public foundation::httpclient::WebServiceClient {
public:
    std::vector<RecordedPost> posts;
    std::vector<std::string> getUrls;
    bool failPosts = false;

    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override
    {
        posts.push_back(RecordedPost{url, headers, body, connectTimeoutSeconds, retries, method});
        if (failPosts) {
            throw std::runtime_error("connection refused");
        }
        response.status = 200;
    }

    // Answers every configuration request with "no content", so nothing is written.
    void GET(const std::string& url, const HeaderMap& /*headers*/, const ParameterMap& /*parameters*/,
             const ResponseHandler& handler) override
    {
        getUrls.push_back(url);
        std::istringstream empty;
        handler(204, empty);
    }
};

}  // namespace krprax::test
