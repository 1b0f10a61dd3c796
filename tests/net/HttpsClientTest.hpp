// SPDX-License-Identifier: MIT
// A collector on loopback, a client that trusts its CA, and a scripted proxy selector.
#pragma once

#include "ScriptedSelector.hpp"
#include "collector/Collector.hpp"
#include "collector/records/secretHeaders.hpp"
#include "support/scratchFile.hpp"
#include <krprax/host/http_client.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace krprax::test {

// Stands for the application key: it must never appear in an error text.
inline const std::string secretKey = "app-key-5f0c-never-logged";

// The smallest envelope the collector accepts as an event.
inline const std::string minimalEnvelope =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<ns2:Events xmlns:ns2=\"com.kavlor.udc.events\"><ns2:Event><sessionKey>s</sessionKey>"
    "<eventKey>KAVLOR_PRAX_WARNING_DATA</eventKey><eventDate>2017-03-02T09:05:03</eventDate>"
    "<eventData>&lt;w&gt;x&lt;/w&gt;</eventData></ns2:Event></ns2:Events>";

class HttpsClientTest : public ::testing::Test {
protected:
    using WebServiceClient = foundation::httpclient::WebServiceClient;

    HttpsClientTest()
    {
        caFile_ = krprax::test::scratchFile("krprax-ca");
        collector.writeCaFile(caFile_);
        options.caFile = caFile_;
        applyOptions();
    }

    ~HttpsClientTest() override
    {
        krprax::platform::setHttpClientOptions(previousOptions_);
        std::remove(caFile_.c_str());
    }

    void applyOptions() { krprax::platform::setHttpClientOptions(options); }
    std::string eventsUrl() const { return collector.udcBaseUrl() + "/events"; }
    std::string configUrl() const { return collector.praxBaseUrl() + "/kavlor/prax"; }
    std::string collectorAuthority() const { return "127.0.0.1:" + std::to_string(collector.port()); }

    WebServiceClient::WebServiceResponse post(const std::string& body = minimalEnvelope, int retries = 0)
    {
        WebServiceClient::WebServiceResponse response;
        client->makeWebServiceTransaction(eventsUrl(), headers, body, response, 3, retries, "POST");
        return response;
    }

    // The status the handler saw (-1: not called) and the body it read.
    std::pair<int, std::string> get(const WebServiceClient::ParameterMap& parameters = {})
    {
        std::pair<int, std::string> seen{-1, {}};
        client->GET(configUrl(), headers, parameters, [&seen](int status, std::istream& body) {
            seen.first = status;
            seen.second.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
        });
        return seen;
    }

    krprax::collector::Collector collector;
    std::shared_ptr<ScriptedSelector> selector = std::make_shared<ScriptedSelector>();
    std::shared_ptr<WebServiceClient> client = foundation::httpclient::makeWebServiceClient(selector);
    krprax::platform::HttpClientOptions options;
    WebServiceClient::HeaderMap headers{{"x-kr-authentication", secretKey}, {"Content-Type", "application/xml"}};

private:
    krprax::platform::HttpClientOptions previousOptions_ = krprax::platform::httpClientOptions();
    std::string caFile_;
};

}  // namespace krprax::test
