#include "CollectorFixture.hpp"

#include <future>

namespace krprax::collector::test {
namespace {

using CollectorFaults = CollectorFixture;

TEST_F(CollectorFaults, RefusedConnectionsCloseBeforeTheHandshake) {
    collector->setEventsFault(Fault::RefuseConnections);
    CurlClient client(caFile);
    CurlResult result = postSample(client);
    EXPECT_NE(result.code, CURLE_OK);
    EXPECT_TRUE(collector->requests().empty());
    EXPECT_GE(collector->connectionsAccepted(), 1u);

    collector->setEventsFault(Fault::None);
    EXPECT_EQ(postSample(client).status, 200);
}

TEST_F(CollectorFaults, StatusDelayAndRedirectAnswerAsToldAndStillRecord) {
    CurlClient client(caFile);
    collector->setEventsFault(Fault::Status, 503);
    EXPECT_EQ(postSample(client).status, 503);

    collector->setConfigFault(Fault::Redirect301);
    CurlResult redirected = client.get(configUrl() + "?a=1");
    EXPECT_EQ(redirected.status, 301);
    EXPECT_EQ(redirected.location, collector->baseUrl() + "/moved/praxws/service/v1/kavlor/prax?a=1");

    collector->setEventsFault(Fault::Delay, 0, 100ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(postSample(client).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    EXPECT_EQ(collector->events().size(), 2u);
    EXPECT_EQ(collector->configRequests().size(), 1u);
}

TEST_F(CollectorFaults, CloseMidResponseCutsTheBodyShort) {
    collector->setConfigResponse(200, "<settings name=\"kavlor\"><settings name=\"prax\"/></settings>");
    collector->setConfigFault(Fault::CloseMidResponse);
    CurlClient client(caFile);
    CurlResult result = client.get(configUrl());
    EXPECT_EQ(result.code, CURLE_PARTIAL_FILE) << result.error;
    EXPECT_EQ(collector->configRequests().size(), 1u);

    collector->setEventsFault(Fault::CloseMidResponse);
    EXPECT_EQ(postSample(client).code, CURLE_PARTIAL_FILE);
}

TEST_F(CollectorFaults, AHeldRequestBlocksNoOtherConnectionAndIsAnsweredOnceReleased) {
    collector->setEventsFault(Fault::Hold);
    auto held = std::async(std::launch::async, [this] {
        CurlClient client(caFile);
        return postSample(client);
    });
    ASSERT_TRUE(collector->waitForEvents(1, 5s));

    CurlClient other(caFile);
    EXPECT_EQ(other.get(configUrl()).status, 200);
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);

    collector->setConfigFault(Fault::Status, 500);  // another endpoint's change keeps it held
    EXPECT_EQ(other.get(configUrl()).status, 500);
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);

    collector->setEventsFault(Fault::None);
    CurlResult result = held.get();
    EXPECT_EQ(result.code, CURLE_OK) << result.error;
    EXPECT_EQ(result.status, 200);
}

TEST_F(CollectorFaults, StoppingWithAHeldRequestReturnsPromptly) {
    collector->setEventsFault(Fault::Hold);
    auto held = std::async(std::launch::async, [this] {
        CurlClient client(caFile, 20s);
        return postSample(client);
    });
    ASSERT_TRUE(collector->waitForEvents(1, 5s));

    auto start = std::chrono::steady_clock::now();
    collector.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    EXPECT_NE(held.get().code, CURLE_OK);
}

}  // namespace
}  // namespace krprax::collector::test
