// SPDX-License-Identifier: MIT
#include "CollectorFixture.hpp"

#include "collector/records/secretHeaders.hpp"
#include "collector/server/CertificateAuthority.hpp"

#include <atomic>
#include <fstream>

namespace krprax::collector::test {
namespace {

using CollectorEndpoints = CollectorFixture;

// Sends requests over TLS to a running collector and checks both sides: what the client gets back
// and what the collector has recorded. The collector keeps the requests, the decoded events and
// the configuration queries in separate lists, so a refused request can appear in the first and in
// neither of the others. Tests that index a list check its size or wait for the event first. The
// last test leaves the fixture's collector alone and starts a second one from certificate files.
TEST_F(CollectorEndpoints, RecordsAnEnvelopeWithItsPayloadDecodedIntact)
{
    const std::string payload = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavlorPRAXUnhandledError>\n"
                                "    <message>x &lt; y &amp; &quot;z&quot;&#10;second line</message>\n"
                                "</kavlorPRAXUnhandledError>\n";
    // Atomic because the callback may run on a thread of the collector while the test reads the
    // count.
    std::atomic<int> observed{0};
    collector->onEvent([&](const ReceivedEvent&) { ++observed; });
    CurlClient client(caFile);
    CurlResult result = client.post(
        eventsUrl(), envelopeText("session-7", "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", "2017-03-02T09:05:03", payload),
        {{"Content-Type", "application/xml"}, {"X-KR-Authentication", "app-key"}});
    ASSERT_EQ(result.code, CURLE_OK) << result.error;
    EXPECT_EQ(result.status, 200);

    ASSERT_TRUE(collector->waitForEvents(1, 5s));
    ReceivedEvent event = collector->events().at(0);
    EXPECT_EQ(event.sessionKey, "session-7");
    EXPECT_EQ(event.eventKey, "KAVLOR_PRAX_UNHANDLED_ERROR_DATA");
    EXPECT_EQ(event.eventDate, "2017-03-02T09:05:03");
    // The raw payload keeps its entities as sent, while the parsed tree below has them resolved:
    // &lt; has become < and &#10; a line break.
    EXPECT_EQ(event.eventData, payload);
    EXPECT_EQ(event.payload.get<std::string>("kavlorPRAXUnhandledError.message"), "x < y & \"z\"\nsecond line");
    EXPECT_EQ(event.request.method, "POST");
    EXPECT_EQ(event.request.path, "/udc/service/v1/events");
    // The key is recorded as a fingerprint, not as sent, and header names are looked up in lower
    // case.
    EXPECT_EQ(event.request.headers.at("x-kr-authentication"), secretFingerprint("app-key"));
    EXPECT_EQ(event.request.headers.at("content-type"), "application/xml");
    EXPECT_EQ(observed.load(), 1);
    EXPECT_EQ(collector->requests().size(), 1u);
    EXPECT_TRUE(collector->configRequests().empty());
}

TEST_F(CollectorEndpoints, RecordsConfigurationQueryParametersDecodedAndServesTheDocument)
{
    collector->setConfigResponse(200, "<settings name=\"kavlor\"/>");
    CurlClient client(caFile);
    // Values must be decoded after the query is split: a%2Bb%26c%3Dd is the single value a+b&c=d,
    // whereas decoding first would cut it at the ampersand. %C3%A9 gives the two UTF-8 bytes of
    // one letter.
    CurlResult result = client.get(configUrl() + "?applicationName=prax%20host&entitlementId=&settingsGroup=prax_host"
                                                 "&machineHash=a%2Bb%26c%3Dd&applicationVersion=R2017%C3%A9");
    ASSERT_EQ(result.code, CURLE_OK) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "<settings name=\"kavlor\"/>");

    ASSERT_EQ(collector->configRequests().size(), 1u);
    ReceivedRequest request = collector->configRequests()[0];
    const auto& query = request.query;
    EXPECT_EQ(query.at("applicationName"), "prax host");
    // A parameter with an empty value is still recorded; at() would throw if it had been left out.
    EXPECT_EQ(query.at("entitlementId"), "");
    EXPECT_EQ(query.at("settingsGroup"), "prax_host");
    EXPECT_EQ(query.at("machineHash"), "a+b&c=d");
    EXPECT_EQ(query.at("applicationVersion"), "R2017\xC3\xA9");
    EXPECT_EQ(request.path, "/praxws/service/v1/kavlor/prax");
}

TEST_F(CollectorEndpoints, AnswersWhatItCannotServeWithAnErrorAndRecordsNoEvent)
{
    CurlClient client(caFile);
    CurlResult undecodable = client.post(eventsUrl(), "<ns2:Events/>");
    EXPECT_EQ(undecodable.status, 400);
    EXPECT_NE(undecodable.body.find("envelope"), std::string::npos) << undecodable.body;
    EXPECT_EQ(client.get(eventsUrl()).status, 404);
    EXPECT_EQ(client.post(configUrl(), "").status, 404);
    EXPECT_EQ(client.get(collector->baseUrl() + "/elsewhere").status, 404);
    // A host whose base path is wrong: its posts fail, however good the envelope.
    const std::string envelope =
        envelopeText("session-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload());
    for (const char* path :
         {"/wrong/udc/service/v1/events", "/events", "/udc/service/v1/events/", "/udc/service/v1//events"})
        EXPECT_EQ(client.post(collector->baseUrl() + path, envelope).status, 404) << path;
    EXPECT_EQ(client.get(collector->baseUrl() + "/wrong/praxws/service/v1/kavlor/prax").status, 404);
    EXPECT_EQ(client.post(eventsUrl(), std::string(9 * 1024 * 1024, 'x')).status, 413);

    EXPECT_TRUE(collector->events().empty());
    EXPECT_TRUE(collector->configRequests().empty());
    // The oversized body is never read whole, and its request is recorded without it.
    std::vector<ReceivedRequest> requests = collector->requests();
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[0].body, "<ns2:Events/>");
    EXPECT_EQ(requests[4].path, "/wrong/udc/service/v1/events");
    EXPECT_EQ(requests[4].body, envelope);
    EXPECT_EQ(requests[9].path, "/udc/service/v1/events");
    EXPECT_EQ(requests[9].body, "");
    EXPECT_EQ(collector->refusedRequests(), 10u);
}

TEST_F(CollectorEndpoints, KeepsOneConnectionForABurstOfRequests)
{
    CurlClient client(caFile);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(postSample(client).status, 200);
    EXPECT_EQ(collector->events().size(), 10u);
    // All ten posts go through the same client, so a second connection would mean that the first
    // had not been kept open.
    EXPECT_EQ(collector->connectionsAccepted(), 1u);

    // Clearing also sets the count of connections back to zero, not just the recorded lists.
    collector->clear();
    EXPECT_TRUE(collector->events().empty());
    EXPECT_EQ(collector->connectionsAccepted(), 0u);
}

TEST_F(CollectorEndpoints, AClientNotTrustingItsCaFailsTheHandshakeAndNothingIsRecorded)
{
    // Made without a CA file, so it has no reason to trust the authority that issued the
    // collector's certificate.
    CurlClient untrusting;
    CurlResult result = postSample(untrusting);
    EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION) << result.error;
    EXPECT_TRUE(collector->requests().empty());
    // The 50 ms give a late event time to show up; running out of time is the expected result.
    EXPECT_FALSE(collector->waitForEvents(1, 50ms));
}

TEST_F(CollectorEndpoints, ServesGivenCertificateFiles)
{
    CertificateAuthority identity = CertificateAuthority::generate();
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    const std::string prefix = ::testing::TempDir() + "given-" + std::to_string(::getpid());
    auto write = [&](const char* suffix, const std::string& text) {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(prefix + suffix) << text;
        return prefix + suffix;
    };
    CollectorOptions options;
    options.certFile = write("-cert.pem", identity.serverCertificatePem());
    options.keyFile = write("-key.pem", identity.serverKeyPem());
    options.caFile = write("-ca.pem", identity.caCertificatePem());
    Collector given(options);
    EXPECT_EQ(given.caCertificatePem(), identity.caCertificatePem());

    CurlClient client(options.caFile);
    // Success shows that the certificate presented belongs to the given authority, the one this
    // client was told to trust.
    CurlResult result = client.get(given.praxBaseUrl() + "/kavlor/prax");
    EXPECT_EQ(result.code, CURLE_OK) << result.error;
    EXPECT_EQ(result.status, 200);
    for (const auto& file : {options.certFile, options.keyFile, options.caFile})
        std::remove(file.c_str());

    // The certificate path stays set, so this is half a pair, which the constructor must refuse.
    options.keyFile.clear();
    EXPECT_THROW(Collector{options}, std::invalid_argument);
}

}  // namespace
}  // namespace krprax::collector::test
