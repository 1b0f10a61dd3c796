// SPDX-License-Identifier: MIT
// A proxy the user named is used, or the request fails with the reason logged at the
// default level: never a direct connection in its place. Each spelling runs the whole
// module (sources, provider, adapter, curl client) against a real proxy and the collector
// on loopback, and the collector's connections show whether anything came direct.
#include "collector/Collector.hpp"
#include "platform/control.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/ConnectProxy.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"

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

struct ProxySpelling {
    const char* name;
    // Variables and preferences; "@PORT@" stands for the real proxy's port.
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

std::string withPort(std::string text, unsigned short port)
{
    // The search restarts from the beginning after each replacement. It ends because the digits
    // put in can never form a new marker.
    for (auto at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@")) {
        text.replace(at, 6, std::to_string(port));
    }
    return text;
}

// Changes the environment, the preferences, the client options and the logger masks of the whole
// process, so it must run in a process of its own. A check that does not hold is reported through
// requireThat.
void postOneWarning(const ProxySpelling& spelling)
{
    // Settings inherited from the machine running the tests would otherwise decide the outcome: a
    // no_proxy naming the loopback, for one, could exempt the collector from the proxy.
    for (const char* name : {"KR_PROXY_HOST", "KR_PROXY_PORT", "KR_PROXY_USERNAME", "KR_PROXY_PASSWORD", "https_proxy",
                             "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
    // Collector and proxy come first, as their addresses go into the settings below. Being
    // declared before the service, they are also destroyed after it.
    krprax::collector::Collector collector;
    ConnectProxy proxy;
    const std::string caFile = krprax::test::scratchFile("fail_closed_ca.pem");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    // Well below the 20 s waited further down, so a request that hangs times out while the test is
    // still watching the log.
    options.requestTimeout = 5s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
    // Everything that names the proxy must be in place before the service is made. Control
    // characters in a value are passed on as they are, since several cases are about them.
    for (const auto& [name, value] : spelling.environment) {
        ::setenv(name.c_str(), withPort(value, proxy.port()).c_str(), 1);
    }
    for (const auto& [name, value] : spelling.preferences) {
        krprax::platform::setPreference(name, withPort(value, proxy.port()));
    }
    krprax::platform::setAllLoggerMasks(16);  // caught exceptions only, as hosts run by default
    // Made ahead of the service, so that messages logged while it is constructed or started are
    // captured as well.
    krprax::platform::LogCapture capture;

    prax::detail::PRAXServiceImpl service;
    service.start();
    service.sendWarning("proxy:fail-closed", "through the named proxy or not at all");
    if (spelling.refusal == nullptr) {
        requireThat(collector.waitForEvents(1, 20s), "the post did not arrive:\n" + capture.text());
        // Exactly one tunnel is expected: none would mean the post came another way, and two that
        // it was not done over a single connection.
        requireThat(proxy.connectTargets().size() == 1, "the post did not go through the proxy");
    } else {
        // The refusal is awaited before the collector is examined. Checking at once that no event
        // arrived would pass simply because nothing had been tried yet.
        requireThat(capture.waitFor(spelling.refusal, 20s), "the refusal was not logged:\n" + capture.text());
        requireThat(capture.contains("Exception caught: "), "the refusal was not logged as a failure");
        requireThat(collector.events().empty(), "a refused proxy let the post through");
    }
    // The counts are compared after the stop, so connections made while stopping are included.
    // Three accepted with two tunnels would be reported as 1 direct connection; in a refused case
    // where the proxy was never asked, both counts must be 0.
    service.stop();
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
                  {{"KR_PROXY_HOST", "user:pass@127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {}, nullptr},
    ProxySpelling{"KrProxyHostUserWithLineFeed",
                  {{"KR_PROXY_HOST", "u\nx:p@127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {}, "control character"},
    ProxySpelling{"KrProxyHostWithTab", {{"KR_PROXY_HOST", "127.0.0.1\t"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "control character"},
    ProxySpelling{"KrProxyHostAsSocksUrl", {{"KR_PROXY_HOST", "socks5://127.0.0.1"}, {"KR_PROXY_PORT", "@PORT@"}}, {},
                  "not a valid host name"},
    ProxySpelling{"PreferencesHostUserWithCarriageReturn", {},
                  {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "Su\rx:p@127.0.0.1"}, {"HTMLProxyPort", "I@PORT@"}},
                  "control character"},
    ProxySpelling{"HttpsProxy", {{"https_proxy", "http://127.0.0.1:@PORT@"}}, {}, nullptr},
    ProxySpelling{"HttpsProxyWithoutScheme", {{"HTTPS_PROXY", "127.0.0.1:@PORT@"}}, {}, nullptr},
    ProxySpelling{"HttpsProxySocks5", {{"https_proxy", "socks5://127.0.0.1:@PORT@"}}, {},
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
