// SPDX-License-Identifier: MIT
#include "support/CollectionServiceFixture.hpp"

#include "collector/Collector.hpp"
#include "collector/records/secretHeaders.hpp"
#include "udc/createCollectionService.hpp"

#include "krprax_build_config.hpp"
#include "support/scratchFile.hpp"

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Fault;
using krprax::test::CollectionServiceFixture;

// The real client over HTTPS to the local collector, trusting the collector's own CA.
class Transport : public CollectionServiceFixture {
protected:
    // Writes the CA file and sets the client options and both override addresses before the
    // service is created. The options and the environment belong to the whole process and not to
    // this object.
    void SetUp() override
    {
        CollectionServiceFixture::SetUp();
        caFile = krprax::test::scratchFile("udc_ca");
        collector.writeCaFile(caFile);
        krprax::platform::HttpClientOptions options;
        options.caFile = caFile;
        // Both limits bound how long a test can hang when the collector does not answer.
        options.connectTimeout = 5s;
        options.requestTimeout = 10s;
        krprax::platform::setHttpClientOptions(options);
        ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
        ::setenv("KR_WS_PRAX_OVERRIDE", collector.praxBaseUrl().c_str(), 1);
        // Replaces the fixture's makeService, so posts go over the network and are looked up in
        // the collector and not in client->posts.
        service = prax::detail::createCollectionService();
    }

    void TearDown() override
    {
        ::unsetenv("KR_WS_PRAX_OVERRIDE");
        std::remove(caFile.c_str());
        CollectionServiceFixture::TearDown();
    }

    void warn(const std::string& message) { service->logWarning({"session-t", "KAVLOR:w", message}); }

    // Declared before the service, so it is built first and destroyed last: its addresses exist
    // when SetUp runs, and it is still there while the service is released.
    krprax::collector::Collector collector;
    std::string caFile;
    std::shared_ptr<prax::detail::UsageDataCollectionServiceImpl> service;
};

TEST_F(Transport, EventArrivesWithAllHeadersAtTheOverride)
{
    warn("first");
    // The collector is asked with a time limit, so a lost event fails the test after 5 seconds and
    // does not block it.
    ASSERT_TRUE(collector.waitForEvents(1, 5s));
    const auto event = collector.events().at(0);
    EXPECT_EQ(event.request.path, "/udc/service/v1/events");
    EXPECT_EQ(event.request.method, "POST");
    EXPECT_EQ(event.sessionKey, "session-t");
    EXPECT_EQ(event.eventKey, "KAVLOR_PRAX_WARNING_DATA");
    EXPECT_EQ(event.payload.get<std::string>("kavlorPRAXWarning.warningMessage"), "first");
    const auto& headers = event.request.headers;
    // The collector holds a fingerprint of the key in place of the key, so the expected value is
    // put through the same function.
    EXPECT_EQ(headers.at("x-kr-authentication"), krprax::collector::secretFingerprint(applicationKey));
    EXPECT_EQ(headers.at("x-kr-udc-application-name"), "udc-tests");
    EXPECT_EQ(headers.at("x-kr-udc-client-version"), "1.0");
    EXPECT_EQ(headers.at("x-kr-udc-application-version"), "R2017b");
    EXPECT_EQ(headers.at("content-type"), "application/xml");
    EXPECT_EQ(headers.at("accept-language"), "en-US");
}

TEST_F(Transport, OverrideAndHeaderChangesTakeEffectAtTheNextPost)
{
    ::setenv("KR_WS_UDC_OVERRIDE", (collector.udcBaseUrl() + "/").c_str(), 1);
    warn("trailing slash");
    ::setenv("KR_WS_UDC_OVERRIDE", (collector.baseUrl() + "/elsewhere").c_str(), 1);
    auto answers = krprax::platform::frontEnd();
    answers.applicationName = "renamed";
    krprax::platform::setFrontEnd(answers);
    warn("moved");

    // Neither is the collector's path: both are answered 404, and recorded as they came.
    ASSERT_TRUE(collector.waitForRequests(2, 5s));
    const auto requests = collector.requests();
    EXPECT_EQ(requests[0].path, "/udc/service/v1//events");
    EXPECT_EQ(requests[0].headers.at("x-kr-udc-application-name"), "udc-tests");
    EXPECT_EQ(requests[1].path, "/elsewhere/events");
    EXPECT_EQ(requests[1].headers.at("x-kr-udc-application-name"), "renamed");
    EXPECT_TRUE(collector.events().empty());
}

TEST_F(Transport, FailedPostsAreLoggedAndTheNextEventGoesThrough)
{
    krprax::platform::LogCapture capture;
    krprax::platform::setLoggerMask("prax", 17);

    ::setenv("KR_WS_UDC_OVERRIDE", "", 1);
    // An empty override is used as it is and does not fall back to the default: the address is
    // then "/events" without a host, and the post fails before it reaches the collector.
    warn("to a relative URL");
    EXPECT_EQ(capture.count("Exception during logWarning"), 1u);

    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
    collector.setEventsFault(Fault::Status, 500);
    warn("rejected");
    EXPECT_EQ(capture.count("Exception during logWarning"), 2u);
    EXPECT_TRUE(capture.contains("500")) << capture.text();

    collector.setEventsFault(Fault::None);
    warn("accepted");
    EXPECT_EQ(capture.count("Exception during logWarning"), 2u);
    // The collector also keeps the event it answered with 500. Of the three warnings it has seen
    // two, the rejected and the accepted one.
    ASSERT_TRUE(collector.waitForEvents(2, 5s));
    EXPECT_EQ(collector.events().back().payload.get<std::string>("kavlorPRAXWarning.warningMessage"), "accepted");
}

TEST_F(Transport, BuiltInDefaultIsUsedWithoutOverrideAndItsFailureNamesNoSecret)
{
    krprax::platform::LogCapture capture;
    // With the masks fully open, the search for the key covers records of other loggers and levels
    // too.
    krprax::platform::setAllLoggerMasks(0xFFFFFFFF);
    ::unsetenv("KR_WS_UDC_OVERRIDE");
    warn("nowhere to go");
    // The address is logged before the post fails, so it can be checked although nothing arrives
    // at the collector.
    EXPECT_TRUE(capture.contains(std::string("PRAX URL: ") + krprax::build::udcBaseUrl)) << capture.text();
    EXPECT_EQ(capture.count("Exception during logWarning"), 1u) << capture.text();
    EXPECT_FALSE(capture.contains(applicationKey));
    EXPECT_TRUE(collector.events().empty());
}

TEST_F(Transport, NoLogRecordAtAnyLevelCarriesTheApplicationKey)
{
    krprax::platform::LogCapture capture;
    krprax::platform::setAllLoggerMasks(0xFFFFFFFF);
    service->logStartupTiming({"s", 1.5, 0.5, 0, 1, "init"});
    // The start is followed by a configuration request, which is waited for so that its log
    // records are also in the capture.
    service->logSessionStart({"session-t", "L", "E", "V", "R", "os", "1", "mh", {}});
    ASSERT_TRUE(collector.waitForConfigRequests(1, 5s)) << "configuration update after the start post";
    collector.setEventsFault(Fault::Status, 500);
    warn("rejected");
    collector.setEventsFault(Fault::None);
    service->logFunctionUsage({"s", "/opt/kavlor/toolbox/a.m"});
    service->logUnhandledError({"session-t", "E:id", "boom", "f"});
    service->logSessionStop({"session-t", true, {"P"}, "E", "mh", "V"});
    // Four events: the start, the rejected warning, the error and the stop. The timing and the
    // function usage send nothing on their own.
    ASSERT_TRUE(collector.waitForEvents(4, 5s));

    // These two checks show that the failure and the stop did leave records; without them, an
    // empty capture would pass the search for the key.
    EXPECT_TRUE(capture.contains("Exception caught: "));
    EXPECT_TRUE(capture.contains("PRAX logging: KAVLOR_PRAX_SHUTDOWN_DATA"));
    EXPECT_FALSE(capture.contains(applicationKey)) << capture.text();
}

}  // namespace
