// SPDX-License-Identifier: MIT
#include "HttpsClientTest.hpp"
#include "support/ConnectProxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace krprax::test {
namespace {

using foundation::httpclient::HttpStatusError;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Posts to the HTTPS collector and checks what arrives there, which exception each failure raises,
// what its text may show and how often a request is sent again. A test alters the fixture's
// headers, its options or the collector's fault setting, calls post(), and then compares the
// status or exception with the requests and connections the collector recorded. Tests that change
// the options call applyOptions() before they post. An answer with an error status surfaces as
// HttpStatusError, while a failure of the transport is caught as std::runtime_error.
class WebServiceClientPost : public HttpsClientTest {};

TEST_F(WebServiceClientPost, DeliversMethodHeadersAndBodyOverVerifiedHttps)
{
    headers["x-kr-udc-client-version"] = "1.0";
    // An empty value must still reach the server as a header. curl drops a header handed over as a
    // name and a bare colon, so this case needs its own handling in the client.
    headers["x-kr-empty"] = "";
    const auto response = post();

    EXPECT_EQ(response.status, 200);
    // A failed wait ends the test here, before at(0) reads a list that may be empty.
    ASSERT_TRUE(collector.waitForEvents(1, 5s));
    const auto request = collector.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/udc/service/v1/events");
    EXPECT_EQ(request.body, minimalEnvelope);
    // The collector records a fingerprint in place of the key, so the expected value is derived
    // from secretKey with the same function.
    EXPECT_EQ(request.headers.at("x-kr-authentication"), krprax::collector::secretFingerprint(secretKey));
    EXPECT_EQ(request.headers.at("content-type"), "application/xml");
    EXPECT_EQ(request.headers.at("x-kr-udc-client-version"), "1.0");
    EXPECT_EQ(request.headers.count("x-kr-empty"), 1u);
    // One post asks the selector exactly once, with the complete URL as UTF-16.
    EXPECT_EQ(selector->urls(), std::vector<std::u16string>{ascii16(eventsUrl())});
}

TEST_F(WebServiceClientPost, LargeBodyIsSentWithoutExpectContinue)
{
    // With "Expect: 100-continue" curl would wait a second for an answer the server never sends.
    const std::string body = minimalEnvelope + std::string(1536 * 1024, ' ');
    // The padding adds 1536 * 1024 = 1,572,864 bytes. curl adds the Expect header by itself once a
    // body passes a size limit, 1 MiB in newer releases, so a smaller body would prove nothing
    // there.
    EXPECT_EQ(post(body).status, 200);
    const auto request = collector.requests().at(0);
    EXPECT_EQ(request.body.size(), body.size());
    EXPECT_EQ(request.headers.count("expect"), 0u);
}

TEST_F(WebServiceClientPost, ServerWithUntrustedCertificateIsRefusedBeforeAnythingIsSent)
{
    options.caFile.clear();  // the system's CA bundle does not know the collector's CA
    applyOptions();
    try {
        post();
        // FAIL() returns from the test body instead of throwing, so the handler below cannot
        // swallow it.
        FAIL() << "an untrusted server was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("POST " + eventsUrl() + " failed"));
        EXPECT_THAT(error.what(), HasSubstr("certificate"));
        EXPECT_THAT(error.what(), Not(HasSubstr(secretKey)));
    }
    // No recorded request means that the handshake failed before the key or the body went out.
    EXPECT_TRUE(collector.requests().empty());
}

TEST_F(WebServiceClientPost, ErrorStatusRaisesHttpStatusErrorNamingStatusAndUrl)
{
    struct Case {
        int status;
        // True posts a decodable envelope, so the status has to come from the fault; false
        // switches the fault off and posts "not xml".
        bool envelope;
    };
    // 500 from the fault setting; 400 is the collector's answer to a body it cannot decode.
    for (const Case& c : {Case{500, true}, Case{503, true}, Case{400, false}}) {
        SCOPED_TRACE(c.status);
        collector.setEventsFault(c.envelope ? krprax::collector::Fault::Status : krprax::collector::Fault::None,
                                 c.status);
        try {
            post(c.envelope ? minimalEnvelope : "not xml");
            FAIL() << "no exception for status " << c.status;
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(std::string(error.what()), "HTTP status " + std::to_string(c.status) + " from " + eventsUrl());
        }
    }
}

TEST_F(WebServiceClientPost, ErrorStatusIsNotRetried)
{
    collector.setEventsFault(krprax::collector::Fault::Status, 500);
    // Two retries are allowed, yet a status is a complete answer and not a failed connection: the
    // collector must see one request, not three.
    EXPECT_THROW(post(minimalEnvelope, 2), HttpStatusError);
    EXPECT_EQ(collector.requests().size(), 1u);
}

TEST_F(WebServiceClientPost, TransportErrorTextHasNeitherCredentialsNorHeaderValues)
{
    collector.setEventsFault(krprax::collector::Fault::RefuseConnections);
    // User info and query can both carry secrets, so the error text may keep just the scheme,
    // authority and path.
    const std::string url = "https://robot:hunter2@" + collectorAuthority() + "/udc/service/v1/events?key=abc";
    WebServiceClient::WebServiceResponse response;
    try {
        client->makeWebServiceTransaction(url, headers, minimalEnvelope, response, 3, 0, "POST");
        FAIL() << "a closed connection was taken for an answer";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_THAT(text, HasSubstr("POST https://" + collectorAuthority() + "/udc/service/v1/events failed: "));
        EXPECT_THAT(text, Not(HasSubstr("hunter2")));
        EXPECT_THAT(text, Not(HasSubstr("robot")));
        EXPECT_THAT(text, Not(HasSubstr("key=abc")));
        EXPECT_THAT(text, Not(HasSubstr(secretKey)));
    }
}

TEST_F(WebServiceClientPost, HeaderWithLineBreakIsRejectedWithoutShowingItsValue)
{
    // Sent unchanged, the line break would end this header and turn the rest into a header of its
    // own.
    headers["x-kr-authentication"] = secretKey + "\r\nX-Injected: 1";
    try {
        post();
        FAIL() << "a header value with a line break was sent";
    } catch (const std::invalid_argument& error) {
        // std::invalid_argument is a logic_error, so a transport failure would not land in this
        // handler. The text may name the header but not show its value.
        EXPECT_THAT(error.what(), HasSubstr("x-kr-authentication"));
        EXPECT_THAT(error.what(), Not(HasSubstr(secretKey)));
    }
    EXPECT_TRUE(collector.requests().empty());
}

TEST_F(WebServiceClientPost, BurstOfPostsReusesOneConnection)
{
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(post().status, 200);
    }
    EXPECT_EQ(collector.events().size(), 20u);
    // Twenty posts over one accepted connection show that it is kept open between calls, so a
    // single TLS handshake serves them all.
    EXPECT_EQ(collector.connectionsAccepted(), 1u);
}

TEST_F(WebServiceClientPost, RequestTimeoutEndsAHeldRequestWhichIsNotRetried)
{
    // The first post opens the connection, so that the timed one is sent at once even on a
    // slow machine, where a handshake alone could outlast the short time-out.
    post();
    options.requestTimeout = 300ms;
    applyOptions();
    collector.setEventsFault(krprax::collector::Fault::Hold);
    const auto started = std::chrono::steady_clock::now();
    try {
        post(minimalEnvelope, 2);
        FAIL() << "a held request returned";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("timed out"));
    }
    // The bound catches a time-out that does not work, not a retry: three attempts of 300 ms would
    // need just 0.9 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // One request is the opening post, the other the held one; using both retries would make it
    // four.
    EXPECT_EQ(collector.requests().size(), 2u);
}

TEST_F(WebServiceClientPost, ConnectionFailuresAreRetriedAsOftenAsAsked)
{
    for (int retries : {0, 2}) {
        SCOPED_TRACE(retries);
        // A new proxy for each round starts counting at zero. It counts connections in this mode
        // too, which makes the attempts visible: 0 retries give 1, and 2 retries give 3.
        ConnectProxy proxy(ConnectProxy::Mode::RefuseConnections);
        selector->script({{loopbackProxy(proxy.port())}});
        EXPECT_THROW(post(minimalEnvelope, retries), std::runtime_error);
        EXPECT_EQ(proxy.acceptedConnections(), static_cast<std::size_t>(retries + 1));
    }
    EXPECT_TRUE(collector.requests().empty());
}

}  // namespace
}  // namespace krprax::test
