// SPDX-License-Identifier: MIT
// Requests no application sends, written byte by byte: framing a proxy in front might read
// otherwise is refused and ends the connection; the web view answers everything on its
// paths itself, and its secret is in no record.
#include "CollectorFixture.hpp"
#include "RawTlsClient.hpp"

#include <string_view>

namespace krprax::collector::test {
namespace {

using CollectorHostileRequests = CollectorFixture;

std::string statusLine(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

std::size_t responsesIn(const std::string& received)
{
    std::size_t count = 0;
    for (auto at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1))
        ++count;
    return count;
}

std::string secretOf(const std::string& viewUrl)
{
    return viewUrl.substr(viewUrl.find("token=") + 6);
}

TEST_F(CollectorHostileRequests, RefusesFramingItCannotTellApartAndClosesTheConnection)
{
    const std::string envelope =
        envelopeText("session-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload());
    const std::string events = "/udc/service/v1/events";
    // What a front proxy that reads the coding would take for the rest of one body.
    const std::string smuggled =
        rawRequest("POST", events, "Content-Length: " + std::to_string(envelope.size()) + "\r\n", envelope);
    const std::string length = "Content-Length: " + std::to_string(envelope.size()) + "\r\n";
    const std::string chunkedBody = [&] {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", envelope.size());
        return size + envelope + "\r\n0\r\n\r\n";
    }();
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"unknown coding beside a length",
         rawRequest("POST", events, "Transfer-Encoding: xchunked\r\n" + length, envelope + smuggled),
         "HTTP/1.1 400 Bad Request"},
        {"unknown coding alone", rawRequest("POST", events, "Transfer-Encoding: xchunked\r\n", smuggled),
         "HTTP/1.1 501 Not Implemented"},
        {"chunked after another coding",
         rawRequest("POST", events, "Transfer-Encoding: gzip, chunked\r\n", chunkedBody),
         "HTTP/1.1 501 Not Implemented"},
        {"chunked twice",
         rawRequest("POST", events, "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunkedBody),
         "HTTP/1.1 501 Not Implemented"},
        {"identity", rawRequest("POST", events, "Transfer-Encoding: identity\r\n", smuggled),
         "HTTP/1.1 501 Not Implemented"},
        {"length, then chunked", rawRequest("POST", events, length + "Transfer-Encoding: chunked\r\n", chunkedBody),
         "HTTP/1.1 400 Bad Request"},
        {"chunked, then length", rawRequest("POST", events, "Transfer-Encoding: chunked\r\n" + length, chunkedBody),
         "HTTP/1.1 400 Bad Request"},
        {"two lengths", rawRequest("POST", events, "Content-Length: 5, 6\r\n", envelope), "HTTP/1.1 400 Bad Request"},
        // What stays accepted: the one coding, in any case, and a length alone.
        {"chunked", rawRequest("POST", events, "Transfer-Encoding: chunked\r\nConnection: close\r\n", chunkedBody),
         "HTTP/1.1 200 OK"},
        {"Chunked", rawRequest("POST", events, "Transfer-Encoding: Chunked\r\nConnection: close\r\n", chunkedBody),
         "HTTP/1.1 200 OK"},
        {"length", rawRequest("POST", events, length + "Connection: close\r\n", envelope), "HTTP/1.1 200 OK"},
    };
    std::size_t refused = 0;
    for (const auto& [name, request, status] : cases) {
        SCOPED_TRACE(name);
        RawTlsClient client(collector->port(), collector->caCertificatePem());
        client.send(request);
        std::string received = client.readUntilClosed(5s);
        EXPECT_EQ(statusLine(received), status) << received;
        EXPECT_EQ(responsesIn(received), 1u) << "nothing after the first request is read: " << received;
        EXPECT_TRUE(client.closedByPeer());
        refused += std::string_view(status).find("200") == std::string_view::npos;
    }
    ASSERT_TRUE(collector->waitForRequests(std::size(cases), 5s));
    EXPECT_EQ(collector->events().size(), 3u) << "only the accepted posts are stored as events";
    EXPECT_EQ(collector->refusedRequests(), refused);
}

TEST_F(CollectorHostileRequests, AnswersEveryRequestOnAViewPathItselfAndRecordsNone)
{
    const std::string token = "?token=" + secretOf(collector->viewUrl());
    struct Case {
        std::string method, target;
        const char* status;
        const char* allow;
    } cases[] = {
        {"HEAD", "/view/records" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"OPTIONS", "/view/records" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"PUT", "/view/report" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"DELETE", "/events.jsonl" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"POST", "/view/records" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"POST", "/" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: GET"},
        {"GET", "/view/clear" + token, "HTTP/1.1 405 Method Not Allowed", "Allow: POST"},
        {"GET", "/view/unknown" + token, "HTTP/1.1 404 Not Found", nullptr},
        {"GET", "/view/" + token, "HTTP/1.1 404 Not Found", nullptr},
        {"PUT", "/view/unknown", "HTTP/1.1 403 Forbidden", nullptr},
    };
    for (const auto& [method, target, status, allow] : cases) {
        SCOPED_TRACE(method + " " + target);
        RawTlsClient client(collector->port(), collector->caCertificatePem());
        client.send(rawRequest(method, target, "Connection: close\r\nContent-Length: 0\r\n"));
        std::string received = client.readUntilClosed(5s);
        EXPECT_EQ(statusLine(received), status) << received;
        if (allow) {
            EXPECT_NE(received.find(std::string("\r\n") + allow + "\r\n"), std::string::npos) << received;
        }
        if (method == "HEAD") {
            EXPECT_EQ(received.substr(received.find("\r\n\r\n") + 4), "") << "no body to HEAD";
        }
    }
    // A body too large on a view path is refused before it is read, and not recorded either.
    RawTlsClient client(collector->port(), collector->caCertificatePem());
    client.send(rawRequest("POST", "/view/clear" + token, "Content-Length: 100000000\r\n"));
    EXPECT_EQ(statusLine(client.readUntilClosed(5s)), "HTTP/1.1 413 Payload Too Large");

    CurlClient curl(caFile);
    EXPECT_EQ(postSample(curl).status, 200);
    ASSERT_TRUE(collector->waitForRequests(1, 5s));
    std::vector<ReceivedRequest> recorded = collector->requests();
    ASSERT_EQ(recorded.size(), 1u) << recorded.back().method << " " << recorded.back().target;
    EXPECT_EQ(recorded[0].path, "/udc/service/v1/events");
}

TEST_F(CollectorHostileRequests, RecordsNoRequestWithTheViewsSecretInIt)
{
    const std::string secret = secretOf(collector->viewUrl());
    struct Case {
        std::string target, headerLines, recordedTarget;
    } cases[] = {
        {"/other?x=1&token=" + secret + "&y=2", "", "/other?x=1&token=********&y=2"},
        {"/other?to%6Ben=" + secret, "", "/other?to%6Ben=********"},
        {"/other?token=another-collectors", "", "/other?token=********"},
        {"/%76iew/records?token=" + secret, "", "/%76iew/records?token=********"},
        {"/" + secret + "/x", "", "/********/x"},
        {"/favicon.ico", "Referer: " + collector->viewUrl() + "\r\n", "/favicon.ico"},
    };
    for (const auto& [target, headerLines, recordedTarget] : cases) {
        RawTlsClient client(collector->port(), collector->caCertificatePem());
        client.send(rawRequest("GET", target, headerLines + "Connection: close\r\n"));
        EXPECT_EQ(statusLine(client.readUntilClosed(5s)), "HTTP/1.1 404 Not Found") << target;
    }
    ASSERT_TRUE(collector->waitForRequests(std::size(cases), 5s));
    std::vector<ReceivedRequest> recorded = collector->requests();
    ASSERT_EQ(recorded.size(), std::size(cases));
    for (std::size_t n = 0; n < recorded.size(); ++n) {
        const ReceivedRequest& request = recorded[n];
        SCOPED_TRACE(cases[n].target);
        EXPECT_EQ(request.target, cases[n].recordedTarget);
        std::string everything = request.target + request.path;
        for (const auto& [name, value] : request.query)
            everything += name + "=" + value + "&";
        for (const auto& [name, value] : request.headers)
            everything += name + ": " + value + "\n";
        EXPECT_EQ(everything.find(secret), std::string::npos) << everything;
        if (request.query.count("token")) {
            EXPECT_EQ(request.query.at("token"), "********");
        }
    }
    EXPECT_EQ(recorded.back().headers.at("referer").find("token=********"),
              recorded.back().headers.at("referer").find("token="));
}

TEST(CollectorRequestDeadline, AHeaderOrBodySentTooSlowlyEndsItsConnectionAndAnIdleOneStays)
{
    CollectorOptions options;
    options.requestTimeout = 300ms;
    Collector collector(options);
    const std::string events = "/udc/service/v1/events";
    struct Case {
        const char* name;
        std::string sent;
        bool closed;
    } cases[] = {
        {"half a header", "POST " + events + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", true},
        {"half a body", rawRequest("POST", events, "Content-Length: 100\r\n", "<ns2:Events"), true},
        {"nothing yet", "", false},
    };
    for (const auto& [name, sent, closed] : cases) {
        SCOPED_TRACE(name);
        RawTlsClient client(collector.port(), collector.caCertificatePem());
        if (!sent.empty())
            client.send(sent);
        // Well past the deadline, well before the idle time-out.
        const std::string received = client.readUntilClosed(1500ms);
        EXPECT_EQ(client.closedByPeer(), closed) << received;
        EXPECT_EQ(received, "") << "closed without an answer";
    }
}

}  // namespace
}  // namespace krprax::collector::test
