// SPDX-License-Identifier: MIT
// A proxy that asks for credentials (407, to the CONNECT or to a plain request) is named
// in one line of the platform's "http" logger: the proxy asks for credentials, whether any
// were offered and which setting named the proxy, never a user name, password or value.
// Each case runs the whole module (sources, provider, adapter, curl client) against a real
// proxy, and the CONNECT shows which credentials reached it.
#include "collector/Collector.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/ConnectProxy.hpp"
#include "support/clearProxyEnvironment.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include "support/withProxyPort.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using krprax::test::ConnectProxy;
using krprax::test::requireThat;
using krprax::test::withProxyPort;

// Never in a log line nor on stderr, wherever they were written.
#define KRPRAX_PROXY_USER "proxyuser7"
#define KRPRAX_PROXY_PASSWORD "hunter2"

struct AuthenticationCase {
    const char* name;
    // Written as withProxyPort takes them.
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> preferences;
    bool plainHttp;           // the service's address written http://: the proxy gets the request itself
    bool offered;             // the proxy gets a Proxy-Authorization header
    const char* origin;       // the source the line names
    bool credentialsLeftOut;  // the line says the source's user name and password are not handed on
};

void PrintTo(const AuthenticationCase& c, std::ostream* out)
{
    *out << c.name;
}

void postTwoWarnings(const AuthenticationCase& c)
{
    krprax::test::clearProxyEnvironment();
    krprax::collector::Collector collector;
    ConnectProxy proxy(ConnectProxy::Mode::Answer407);
    const std::string caFile = krprax::test::scratchFile("proxy_authentication_ca.pem");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 5s;
    krprax::platform::setHttpClientOptions(options);
    std::string base = collector.udcBaseUrl();
    if (c.plainHttp) {
        base.replace(0, base.find("://"), "http");
    }
    ::setenv("KR_WS_UDC_OVERRIDE", base.c_str(), 1);
    for (const auto& [name, value] : c.environment) {
        ::setenv(name.c_str(), withProxyPort(value, proxy.port()).c_str(), 1);
    }
    for (const auto& [name, value] : c.preferences) {
        krprax::platform::setPreference(name, withProxyPort(value, proxy.port()));
    }
    // Every logger at every level, so that no line anywhere may hold a secret.
    krprax::platform::setAllLoggerMasks(~0u);
    krprax::platform::LogCapture capture;

    prax::detail::PRAXServiceImpl service;
    service.start();
    service.sendWarning("proxy:authentication", "the proxy asks for credentials");
    service.sendWarning("proxy:authentication-again", "the same cause, counted");
    const char* const line = " failed (proxy authentication): ";
    requireThat(capture.waitFor(line, 20s), "the proxy's 407 was not logged:\n" + capture.text());
    service.stop();

    std::size_t httpLines = 0;
    std::string logged;
    for (const auto& record : capture.records()) {
        if (record.logger == krprax::platform::httpLoggerName && record.level == krprax::platform::httpFailureLevel) {
            ++httpLines;
            logged = record.message;
        }
    }
    requireThat(httpLines == 1 && logged.find(line) != std::string::npos,
                "not one line of the http logger names the 407:\n" + capture.text());
    const auto causes = krprax::platform::httpFailureCauses();
    requireThat(causes.size() == 1 && causes[0].count == krprax::platform::httpRequestCounts().postsFailed &&
                    causes[0].count >= 2,
                "the failed posts are not all counted under one cause");
    requireThat(logged.find("the proxy asks for credentials and " +
                            std::string(c.offered ? "refused the ones offered" : "none were offered")) !=
                    std::string::npos,
                "the line does not say whether credentials were offered: " + logged);
    requireThat(logged.find(std::string("; it came from ") + c.origin) != std::string::npos,
                "the line does not name the proxy's source: " + logged);
    requireThat((logged.find("whose user name and password are not handed to the client") != std::string::npos) ==
                    c.credentialsLeftOut,
                "the line is wrong about the source's user name and password: " + logged);
    requireThat(!capture.contains(KRPRAX_PROXY_USER) && !capture.contains(KRPRAX_PROXY_PASSWORD),
                "a secret reached the log:\n" + capture.text());
    requireThat(collector.connectionsAccepted() == 0, "a post went past the proxy");
    if (!c.plainHttp) {
        requireThat(!proxy.connectRequests().empty(), "the proxy got no CONNECT");
        for (const std::string& head : proxy.connectRequests()) {
            requireThat((head.find("Proxy-Authorization: Basic ") != std::string::npos) == c.offered,
                        std::string("the CONNECT ") + (c.offered ? "offered no" : "offered") + " credentials");
        }
    }
}

class ProxyAuthentication : public ::testing::TestWithParam<AuthenticationCase> {};

TEST_P(ProxyAuthentication, OneLineSaysWhoAskedAndWhatWasOfferedWithoutASecret)
{
    const AuthenticationCase& c = GetParam();
    EXPECT_IN_FRESH_PROCESS_SHOWING_NONE_OF(KRPRAX_PROXY_USER "|" KRPRAX_PROXY_PASSWORD, [&c] { postTwoWarnings(c); });
}

const std::string userInformation = KRPRAX_PROXY_USER ":" KRPRAX_PROXY_PASSWORD "@";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sources, ProxyAuthentication, ::testing::Values(
    AuthenticationCase{"HttpsProxyWithUserInformation",
                       {{"https_proxy", "http://" + userInformation + "127.0.0.1:@PORT@"}}, {}, false, false,
                       "https_proxy", true},
    AuthenticationCase{"HttpProxyWithUserInformationPlainRequest",
                       {{"http_proxy", "http://" + userInformation + "127.0.0.1:@PORT@"}}, {}, true, false,
                       "http_proxy", true},
    AuthenticationCase{"KrProxyHostWithUserInformation",
                       {{"KR_PROXY_HOST", userInformation + "127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {}, false,
                       true, "proxy source 1", false},
    AuthenticationCase{"KrProxyUsernameAndPassword",
                       {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"},
                        {"KR_PROXY_USERNAME", KRPRAX_PROXY_USER}, {"KR_PROXY_PASSWORD", KRPRAX_PROXY_PASSWORD}},
                       {}, false, false, "proxy source 1", true},
    AuthenticationCase{"KrProxyHostWithoutCredentials", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}},
                       {}, false, false, "proxy source 1", false},
    AuthenticationCase{"PreferencesUsernameAndPassword", {},
                       {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "S127.0.0.1"}, {"HTMLProxyPort", "I@PORT@"},
                        {"HTMLProxyUsername", "S" KRPRAX_PROXY_USER}, {"HTMLProxyPassword", "S" KRPRAX_PROXY_PASSWORD}},
                       false, false, "proxy source 2", true},
    AuthenticationCase{"PreferencesHostWithUserInformation", {},
                       {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "S" + userInformation + "127.0.0.1"},
                        {"HTMLProxyPort", "I@PORT@"}},
                       false, true, "proxy source 2", false}),
    [](const ::testing::TestParamInfo<AuthenticationCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
