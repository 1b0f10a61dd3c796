// SPDX-License-Identifier: MIT
// A proxy the user named is used, or the request fails with the reason in one line of the
// platform's "http" logger, at the levels a host has by default: never a direct connection
// in its place, never another port, never a secret in the line. Each spelling runs the
// whole module (sources, provider, adapter, curl client) against a real proxy and the
// collector on loopback, and the collector's connections show whether anything came direct.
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

struct ProxySpelling {
    const char* name;
    // Variables and preferences, written as withProxyPort takes them.
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> preferences;
    // Also selects the branch taken in postOneWarning: delivery is awaited for nullptr, a log
    // entry holding this text for anything else.
    const char* refusal;  // nullptr: the post goes through the proxy; else part of the logged reason
};

// Lets googletest show a failing case by its name instead of by its bytes.
void PrintTo(const ProxySpelling& spelling, std::ostream* out)
{
    *out << spelling.name;
}

// Never in a log line, wherever it was written.
const char* const secret = "hunter2";

void postOneWarning(const ProxySpelling& spelling)
{
    krprax::test::clearProxyEnvironment();
    krprax::collector::Collector collector;
    ConnectProxy proxy;
    const std::string caFile = krprax::test::scratchFile("fail_closed_ca.pem");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 5s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
    ::setenv("KR_PROXY_PASSWORD", secret, 1);
    krprax::platform::setPreference("HTMLProxyPassword", std::string("S") + secret);
    for (const auto& [name, value] : spelling.environment) {
        ::setenv(name.c_str(), withProxyPort(value, proxy.port()).c_str(), 1);
    }
    for (const auto& [name, value] : spelling.preferences) {
        krprax::platform::setPreference(name, withProxyPort(value, proxy.port()));
    }
    // The masks as a host has them by default (the tests run with KRPRAX_LOG_LEVELS empty):
    // only the platform's "http" logger is on.
    krprax::platform::LogCapture capture;

    prax::detail::PRAXServiceImpl service;
    service.start();
    service.sendWarning("proxy:fail-closed", "through the named proxy or not at all");
    service.sendWarning("proxy:fail-closed-again", "the same cause, counted");
    if (spelling.refusal == nullptr) {
        requireThat(collector.waitForEvents(2, 20s), "the posts did not arrive:\n" + capture.text());
        requireThat(proxy.connectTargets().size() == 1, "the posts did not go through the proxy");
    } else {
        requireThat(capture.waitFor(spelling.refusal, 20s), "the refusal was not logged:\n" + capture.text());
        requireThat(collector.events().empty(), "a refused proxy let the post through");
    }
    service.stop();
    if (spelling.refusal != nullptr) {
        const auto records = capture.records();
        requireThat(records.size() == 1 && records[0].logger == krprax::platform::httpLoggerName &&
                        records[0].message.find(" failed (proxy): not sent: ") != std::string::npos,
                    "not one line of the http logger names the refusal:\n" + capture.text());
        const auto causes = krprax::platform::httpFailureCauses();
        requireThat(causes.size() == 1 && causes[0].count == krprax::platform::httpRequestCounts().postsFailed,
                    "the refused posts are not all counted under one cause");
        requireThat(proxy.acceptedConnections() == 0, "a refused proxy was connected to");
    }
    requireThat(!capture.contains(secret), "a secret reached the log:\n" + capture.text());
    // Every connection the proxy did not open to the collector came direct.
    requireThat(collector.connectionsAccepted() == proxy.connectTargets().size(),
                std::to_string(collector.connectionsAccepted() - proxy.connectTargets().size()) +
                    " connection(s) reached the collector directly");
}

class ProxyFailsClosed : public ::testing::TestWithParam<ProxySpelling> {};

TEST_P(ProxyFailsClosed, UsedOrRefusedAndLoggedNeverDirect)
{
    const ProxySpelling& spelling = GetParam();
    // A fresh process for each spelling keeps one case's variables, preferences and client options
    // from reaching the next. The reference stays valid because googletest keeps the parameter for
    // the length of the test.
    EXPECT_IN_FRESH_PROCESS([&spelling] { postOneWarning(spelling); });
}

// Used where the case does not pin down the particular reason, such as the port 999999, which is
// above 65535, or the bracket left open. It still demands the promise that no direct connection
// was made.
const char* const systemRefusal = "is refused, and no direct connection made instead: ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Spellings, ProxyFailsClosed, ::testing::Values(
    ProxySpelling{"KrProxyHost", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {}, nullptr},
    ProxySpelling{"KrProxyHostWithUserInformation",
                  {{"KR_PROXY_HOST", "user:hunter2@127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {}, nullptr},
    ProxySpelling{"KrProxyHostUserWithLineFeed",
                  {{"KR_PROXY_HOST", "u\nx:p@127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {}, "control character"},
    ProxySpelling{"KrProxyHostWithTab", {{"KR_PROXY_HOST", "127.0.0.1\t"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "control character"},
    ProxySpelling{"KrProxyHostAsSocksUrl",
                  {{"KR_PROXY_HOST", "socks5://u:hunter2@127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "the proxy host is written as a socks5:// URL"},
    ProxySpelling{"KrProxyHostAsHttpsUrl", {{"KR_PROXY_HOST", "https://127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "the proxy host is written as a https:// URL"},
    ProxySpelling{"KrProxyHostAsUrlOfAnotherScheme",
                  {{"KR_PROXY_HOST", "hunter2://u@127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "the proxy host is written as a URL"},
    ProxySpelling{"KrProxyHostNoHostName", {{"KR_PROXY_HOST", "proxy host"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "not a valid host name"},
    ProxySpelling{"KrProxyPortPast16Bits", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "@WRAPPED@"}}, {},
                  "proxy setting KR_PROXY_PORT is not a port from 1 to 65535"},
    ProxySpelling{"KrProxyPort99999", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "99999"}}, {},
                  "proxy setting KR_PROXY_PORT is not a port from 1 to 65535"},
    ProxySpelling{"KrProxyPortMinusOne", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "-1"}}, {},
                  "proxy setting KR_PROXY_PORT is not a port from 1 to 65535"},
    ProxySpelling{"KrProxyPortZero", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "0"}}, {},
                  "proxy setting KR_PROXY_PORT is not a port from 1 to 65535"},
    ProxySpelling{"KrProxyPortNoNumber", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "hunter2"}}, {},
                  "proxy setting KR_PROXY_PORT is not a port from 1 to 65535"},
    ProxySpelling{"PreferencesPortPast16Bits", {},
                  {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "S127.0.0.1"}, {"HTMLProxyPort", "I@WRAPPED@"}},
                  "proxy setting HTMLProxyPort is not a port from 1 to 65535"},
    ProxySpelling{"PreferencesPortEmpty", {},
                  {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "S127.0.0.1"}, {"HTMLProxyPort", "I"}},
                  "proxy setting HTMLProxyPort is not a port from 1 to 65535"},
    ProxySpelling{"PreferencesThroughTheProxy", {},
                  {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "S127.0.0.1"}, {"HTMLProxyPort", "I@PORT@"}}, nullptr},
    ProxySpelling{"PreferencesHostUserWithCarriageReturn", {},
                  {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "Su\rx:p@127.0.0.1"}, {"HTMLProxyPort", "I@PORT@"}},
                  "control character"},
    ProxySpelling{"HttpsProxy", {{"https_proxy", "http://127.0.0.1:@PORT@"}}, {}, nullptr},
    ProxySpelling{"HttpsProxyWithoutScheme", {{"HTTPS_PROXY", "127.0.0.1:@PORT@"}}, {}, nullptr},
    ProxySpelling{"HttpsProxySocks5", {{"https_proxy", "socks5://u:hunter2@127.0.0.1:@PORT@"}}, {},
                  "it names a socks5 proxy"},
    ProxySpelling{"HttpsProxySocks4", {{"https_proxy", "socks4://127.0.0.1:@PORT@"}}, {},
                  "it names a socks4 proxy"},
    ProxySpelling{"HttpsProxyHttps", {{"https_proxy", "https://127.0.0.1:@PORT@"}}, {}, "it names a https proxy"},
    ProxySpelling{"AllProxySocks5h", {{"all_proxy", "socks5h://127.0.0.1:@PORT@"}}, {}, "it names a socks5h proxy"},
    ProxySpelling{"HttpsProxyUnclosedBracket", {{"https_proxy", "http://[::1"}}, {}, systemRefusal},
    ProxySpelling{"HttpsProxyPortTooLarge", {{"https_proxy", "http://127.0.0.1:999999"}}, {}, systemRefusal},
    ProxySpelling{"HttpsProxyPortZero", {{"https_proxy", "http://127.0.0.1:0"}}, {}, "its port is not one"},
    ProxySpelling{"HttpsProxyWithoutHost", {{"https_proxy", "http://:@PORT@"}}, {}, systemRefusal},
    ProxySpelling{"HttpsProxyUserWithEncodedLineFeed", {{"https_proxy", "http://u%0ax:p@127.0.0.1:@PORT@"}}, {},
                  "control character"},
    ProxySpelling{"HttpsProxyWithLineFeed", {{"https_proxy", "http://127.0.0.1:@PORT@\n"}}, {},
                  "it holds a control character"}),
    [](const ::testing::TestParamInfo<ProxySpelling>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
