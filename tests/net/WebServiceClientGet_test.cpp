// SPDX-License-Identifier: MIT
#include "HttpsClientTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace krprax::test {
namespace {

using krprax::collector::Fault;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

class WebServiceClientGet : public HttpsClientTest {};

TEST_F(WebServiceClientGet, ParametersArePercentEncodedIntoTheQuery)
{
    const WebServiceClient::ParameterMap parameters{
        {"applicationName", "prax host"},
        {"empty", ""},
        {"machineHash", "a&b=c"},
        {"settingsGroup", "gr\xC3\xBC\xC3\x9F\x65 \xE2\x9C\x93"},
    };
    EXPECT_EQ(get(parameters).first, 200);

    ASSERT_TRUE(collector.waitForConfigRequests(1, 5s));
    const auto request = collector.configRequests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/praxws/service/v1/kavlor/prax?applicationName=prax%20host&empty=&machineHash=a%26b%3Dc"
                              "&settingsGroup=gr%C3%BC%C3%9Fe%20%E2%9C%93");
    EXPECT_EQ(request.query, (std::map<std::string, std::string>(parameters.begin(), parameters.end())));
    EXPECT_EQ(request.headers.at("x-kr-authentication"), krprax::collector::secretFingerprint(secretKey));
}

TEST_F(WebServiceClientGet, EveryStatusReachesTheHandlerAndRedirectsAreNotFollowed)
{
    struct Case {
        int status;
        Fault fault;
        std::string body;
    };
    const Case cases[] = {
        {200, Fault::None, "<config/>"},
        {204, Fault::None, ""},
        {301, Fault::Redirect301, "moved\n"},
        {404, Fault::Status, "fault status 404\n"},
        {500, Fault::Status, "fault status 500\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        collector.clear();
        collector.setConfigResponse(c.fault == Fault::None ? c.status : 200, c.body);
        collector.setConfigFault(c.fault, c.status);
        EXPECT_EQ(get(), std::make_pair(c.status, c.body));
        EXPECT_EQ(collector.requests().size(), 1u);
    }
}

TEST_F(WebServiceClientGet, TransportFailureThrowsAndSkipsTheHandler)
{
    collector.setConfigFault(Fault::CloseMidResponse);
    try {
        const auto seen = get();
        FAIL() << "a cut response reached the handler with status " << seen.first;
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("GET " + configUrl() + " failed: "));
    }
}

TEST_F(WebServiceClientGet, ResponseBodiesAreCappedAtTheConfiguredSize)
{
    options.maxResponseBytes = 1000;
    applyOptions();
    for (std::size_t size : {999u, 1000u}) {
        collector.setConfigResponse(200, std::string(size, 'x'));
        EXPECT_EQ(get().second.size(), size);
    }
    collector.setConfigResponse(200, std::string(1001, 'x'));
    try {
        get();
        FAIL() << "a body over the cap was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "the response from " + configUrl() + " exceeds the limit of 1000 bytes");
    }
}

}  // namespace
}  // namespace krprax::test
