// SPDX-License-Identifier: MIT
#include "CollectorFixture.hpp"

#include <future>
#include <iterator>

namespace krprax::collector::test {
namespace {

using CollectorFaults = CollectorFixture;

// Makes the collector misbehave on one endpoint at a time and checks what a client sees and what
// is still recorded. A fault stays set until it is changed, and events and configuration have
// separate ones. Held requests need a client on a second thread; waitForEvents tells the test when
// such a request has arrived, since it is recorded before it is answered.
TEST_F(CollectorFaults, RefusedConnectionsCloseBeforeTheHandshake)
{
    collector->setEventsFault(Fault::RefuseConnections);
    CurlClient client(caFile);
    CurlResult result = postSample(client);
    EXPECT_NE(result.code, CURLE_OK);
    EXPECT_TRUE(collector->requests().empty());
    // At least one, so that a client trying again does not fail the test.
    EXPECT_GE(collector->connectionsAccepted(), 1u);

    collector->setEventsFault(Fault::None);
    EXPECT_EQ(postSample(client).status, 200);
}

TEST_F(CollectorFaults, StatusDelayAndRedirectAnswerAsToldAndStillRecord)
{
    CurlClient client(caFile);
    collector->setEventsFault(Fault::Status, 503);
    EXPECT_EQ(postSample(client).status, 503);

    collector->setConfigFault(Fault::Redirect301);
    CurlResult redirected = client.get(configUrl() + "?a=1");
    EXPECT_EQ(redirected.status, 301);
    // The target keeps the path and the query behind /moved. The client sees the 301 itself
    // because it does not follow it.
    EXPECT_EQ(redirected.location, collector->baseUrl() + "/moved/praxws/service/v1/kavlor/prax?a=1");

    collector->setEventsFault(Fault::Delay, 0, 100ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(postSample(client).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    // The post answered with 503 and the delayed one both count.
    EXPECT_EQ(collector->events().size(), 2u);
    EXPECT_EQ(collector->configRequests().size(), 1u);
}

TEST_F(CollectorFaults, CloseMidResponseCutsTheBodyShort)
{
    collector->setConfigResponse(200, "<settings name=\"kavlor\"><settings name=\"prax\"/></settings>");
    collector->setConfigFault(Fault::CloseMidResponse);
    CurlClient client(caFile);
    CurlResult result = client.get(configUrl());
    // curl reports a partial file when the connection ends before the announced length has
    // arrived.
    EXPECT_EQ(result.code, CURLE_PARTIAL_FILE) << result.error;
    EXPECT_EQ(collector->configRequests().size(), 1u);

    collector->setEventsFault(Fault::CloseMidResponse);
    EXPECT_EQ(postSample(client).code, CURLE_PARTIAL_FILE);
}

TEST_F(CollectorFaults, AHeldRequestBlocksNoOtherConnectionAndIsAnsweredOnceReleased)
{
    collector->setEventsFault(Fault::Hold);
    // The future's destructor waits for the thread, so the lambda cannot outlive the fixture it
    // captures, even when an assertion ends the test early.
    auto held = std::async(std::launch::async, [this] {
        CurlClient client(caFile);
        return postSample(client);
    });
    ASSERT_TRUE(collector->waitForEvents(1, 5s));

    CurlClient other(caFile);
    EXPECT_EQ(other.get(configUrl()).status, 200);
    // Waiting for no time only asks whether the client is done; a timeout means it is still held.
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);

    collector->setConfigFault(Fault::Status, 500);  // another endpoint's change keeps it held
    EXPECT_EQ(other.get(configUrl()).status, 500);
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);

    collector->setEventsFault(Fault::None);
    CurlResult result = held.get();
    EXPECT_EQ(result.code, CURLE_OK) << result.error;
    EXPECT_EQ(result.status, 200);
}

TEST_F(CollectorFaults, StoppingWithAHeldRequestReturnsPromptly)
{
    collector->setEventsFault(Fault::Hold);
    auto held = std::async(std::launch::async, [this] {
        // The 20 s limit lies well beyond the 3 s and 5 s checked below, so the client's own
        // timeout cannot pass for a prompt stop.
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

// Documents that slipped past a hand-made depth scan and overflowed the reader's stack.
TEST_F(CollectorFaults, HostileDocumentsAreRefusedAndTheNextPostIsServed)
{
    std::string deep;
    // 300,000 tags of three bytes make 900,000 bytes, deep but far smaller than the body refused
    // for its size elsewhere, so 400 is expected, not 413.
    for (int n = 0; n < 300000; ++n)
        deep += "<b>";
    // The three end tags sit in a quoted entity value and close nothing; a scan that counted them
    // would put the depth three too low.
    const std::string doctype = "<!DOCTYPE a [<!ENTITY e \"</b></b></b>\">]><a>" + deep;
    struct Row {
        const char* name;
        std::string body;
    };
    const Row rows[] = {
        {"quote in a name, then deep", "<a'>" + deep},
        {"end tags inside a DOCTYPE, then deep", doctype},
        {"the same as a payload", envelopeText("s", "KAVLOR_PRAX_WARNING_DATA", "d", "<a'>" + deep)},
        {"a DOCTYPE payload", envelopeText("s", "KAVLOR_PRAX_WARNING_DATA", "d", doctype)},
    };
    CurlClient client(caFile);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CurlResult refused = client.post(eventsUrl(), row.body);
        EXPECT_EQ(refused.status, 400) << refused.error;
        EXPECT_EQ(postSample(client).status, 200);
    }
    // One sample was accepted after each of the four rows, so four events mean that no refused
    // document was recorded.
    EXPECT_EQ(collector->events().size(), std::size(rows));
}

}  // namespace
}  // namespace krprax::collector::test
