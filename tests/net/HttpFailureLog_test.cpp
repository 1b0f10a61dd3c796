// SPDX-License-Identifier: MIT
// A request that fails says why in one record of the platform's "http" logger, on by
// default: method, address without credentials, and the reason; the same cause again is
// only counted.
#include "HttpsClientTest.hpp"
#include "ScopedEnvironment.hpp"
#include "support/ConnectProxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace krprax::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// A loopback port nothing listens on: bound, then closed again.
int closedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(socket);
    return ntohs(address.sin_port);
}

std::optional<platform::HttpFailureCause> causeFor(const std::string& address, const std::string& reason)
{
    for (const auto& cause : platform::httpFailureCauses()) {
        if (cause.address == address && cause.reason == reason) {
            return cause;
        }
    }
    return std::nullopt;
}

class HttpFailureLog : public HttpsClientTest {};

TEST_F(HttpFailureLog, OneRecordPerCauseNamingMethodAddressAndReasonThenACount)
{
    enum class Setup { ClosedPort, UntrustedCertificate, ErrorStatus, RefusedProxy, AskingProxy, PlainHttp, NoScheme };
    const struct {
        Setup setup;
        const char* reason;
        const char* says;  // what the line says beyond the reason
    } cases[] = {
        {Setup::ClosedPort, "refused", "(is the server running on that port?)"},
        {Setup::UntrustedCertificate, "certificate", "(trust the server's CA"},
        {Setup::ErrorStatus, "status", "HTTP status 503"},
        {Setup::RefusedProxy, "proxy", "not sent: proxy setting KR_PROXY_PORT is not a port"},
        // A selector of the host's own: the client cannot tell which setting named the proxy.
        {Setup::AskingProxy, "proxy authentication",
         "response 407; the proxy asks for credentials and none were offered; it came from the proxy selector;"},
        {Setup::PlainHttp, "plain http", "(the service speaks HTTPS: write its address with https://)"},
        {Setup::NoScheme, "plain http", "(the service speaks HTTPS: write its address with https://)"},
    };
    ScopedEnvironment environment;
    environment.unset("SSL_CERT_FILE");
    // The default masks: nothing set them in this process but the environment ("KRPRAX_LOG_LEVELS=").
    const std::string trustedCa = options.caFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        options.caFile = c.setup == Setup::UntrustedCertificate ? "" : trustedCa;  // "": the system's bundle
        applyOptions();
        std::string url = eventsUrl();  // as the line shows it
        std::string requested;          // as the caller gives it, with credentials
        std::optional<ConnectProxy> asking;
        if (c.setup == Setup::ClosedPort) {
            url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/udc/service/v1/events";
        } else if (c.setup == Setup::ErrorStatus) {
            collector.setEventsFault(krprax::collector::Fault::Status, 503);
        } else if (c.setup == Setup::RefusedProxy) {
            selector->refuse("proxy setting KR_PROXY_PORT is not a port from 1 to 65535");
        } else if (c.setup == Setup::AskingProxy) {
            asking.emplace(ConnectProxy::Mode::Answer407);
            selector->script({{loopbackProxy(asking->port())}});
        } else if (c.setup == Setup::PlainHttp || c.setup == Setup::NoScheme) {
            // Plain HTTP to the HTTPS collector, which closes without a word. Another path
            // for each, so that each is a cause of its own; curl takes a scheme-less address
            // for http://.
            const std::string https = c.setup == Setup::PlainHttp ? eventsUrl() : configUrl();
            url = "http://" + https.substr(std::string("https://").size());
            if (c.setup == Setup::NoScheme) {
                requested = "robot:hunter2@" + url.substr(std::string("http://").size());
            }
        }  // an untrusted certificate: the system's bundle does not know the collector's CA
        if (requested.empty()) {
            const std::size_t authority = url.find("://") + 3;
            requested = url.substr(0, authority) + "robot:hunter2@" + url.substr(authority);
        }
        platform::LogCapture capture;
        WebServiceClient::WebServiceResponse response;
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_ANY_THROW(
                client->makeWebServiceTransaction(requested, headers, minimalEnvelope, response, 3, 0, "POST"));
        }
        selector->refuse(std::nullopt);
        selector->script({});
        const std::string address =
            url + (asking ? " through proxy http://127.0.0.1:" + std::to_string(asking->port()) + "/" : "");

        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << capture.text();
        EXPECT_EQ(records[0].logger, "http");
        EXPECT_EQ(records[0].level, platform::httpFailureLevel);
        EXPECT_THAT(records[0].message, HasSubstr("POST " + address + " failed (" + c.reason + "): "));
        EXPECT_THAT(records[0].message, HasSubstr(c.says));
        EXPECT_THAT(records[0].message, Not(HasSubstr("hunter2")));
        EXPECT_THAT(records[0].message, Not(HasSubstr(secretKey)));
        const std::optional<platform::HttpFailureCause> cause = causeFor(address, c.reason);
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->method, "POST");
        EXPECT_EQ(cause->count, 3u);
    }
}

TEST_F(HttpFailureLog, ACallerCanTurnItOff)
{
    platform::setLoggerMask(platform::httpLoggerName, 0);
    platform::LogCapture capture;
    WebServiceClient::WebServiceResponse response;
    EXPECT_ANY_THROW(client->makeWebServiceTransaction("https://127.0.0.1:" + std::to_string(closedPort()) + "/events",
                                                       headers, minimalEnvelope, response, 3, 0, "POST"));
    platform::setLoggerMask(platform::httpLoggerName, platform::httpFailureLevel);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(HttpFailureLog, SslCertFileIsTrustedWhenTheOptionsNameNoCaFile)
{
    const std::string caFile = options.caFile;
    options.caFile.clear();
    applyOptions();
    ScopedEnvironment environment;
    environment.set("SSL_CERT_FILE", caFile);
    EXPECT_EQ(post().status, 200);
}

}  // namespace
}  // namespace krprax::test
