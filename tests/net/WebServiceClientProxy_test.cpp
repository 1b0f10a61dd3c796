// SPDX-License-Identifier: MIT
#include "HttpsClientTest.hpp"
#include "ScopedEnvironment.hpp"
#include "support/ConnectProxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace krprax::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Sends requests along the route that a scripted selector gives and checks which way they went.
// script() takes a list of answers, and each answer is itself a list of proxies, empty for a
// direct connection. The tests then compare the tunnels and connections counted by local CONNECT
// proxies with the requests that reached the collector.
class WebServiceClientProxy : public HttpsClientTest {};

TEST_F(WebServiceClientProxy, HttpsGoesThroughAConnectTunnelToTheServer)
{
    ConnectProxy proxy;
    selector->script({{loopbackProxy(proxy.port())}});

    EXPECT_EQ(post().status, 200);
    EXPECT_EQ(get({{"a", "1"}}).first, 200);

    EXPECT_THAT(proxy.connectTargets(), ElementsAre(collectorAuthority()));  // the tunnel is reused
    ASSERT_EQ(collector.requests().size(), 2u);
    EXPECT_EQ(collector.requests().at(0).headers.at("x-kr-authentication"),
              krprax::collector::secretFingerprint(secretKey));
    EXPECT_EQ(collector.requests().at(1).query.at("a"), "1");
}

TEST_F(WebServiceClientProxy, SelectorIsAskedForEveryRequest)
{
    ConnectProxy proxy;
    const ScriptedSelector::Answer direct;
    selector->script({direct, {loopbackProxy(proxy.port())}, direct});

    post();
    // The first answer was direct, so the proxy must not have seen a tunnel request yet.
    EXPECT_TRUE(proxy.connectTargets().empty());
    post();
    EXPECT_THAT(proxy.connectTargets(), ElementsAre(collectorAuthority()));
    post();
    // Still one: the third post, direct again, opens no further tunnel.
    EXPECT_EQ(proxy.connectTargets().size(), 1u);

    // The URL is the same each time and yet shows up three times, so an earlier answer must not be
    // cached by URL.
    EXPECT_EQ(selector->urls(), std::vector<std::u16string>(3, ascii16(eventsUrl())));
    EXPECT_EQ(collector.events().size(), 3u);
}

TEST_F(WebServiceClientProxy, FirstProxyOfTheAnswerIsUsed)
{
    ConnectProxy first;
    ConnectProxy second;
    selector->script({{loopbackProxy(first.port()), loopbackProxy(second.port())}});
    post();
    EXPECT_EQ(first.connectTargets().size(), 1u);
    // This counts bare connections, so even a probe of the second proxy that sends no CONNECT
    // would be noticed.
    EXPECT_EQ(second.acceptedConnections(), 0u);
}

TEST_F(WebServiceClientProxy, FailingProxyGivesAClearExceptionAndNothingArrives)
{
    struct Case {
        ConnectProxy::Mode mode;
        const char* name;
        const char* reason;  // part of curl's text
    };
    const Case cases[] = {
        {ConnectProxy::Mode::RefuseConnections, "refusing", ""},
        {ConnectProxy::Mode::Answer407, "407", "407"},
        {ConnectProxy::Mode::CloseAfterConnect, "closing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxy proxy(c.mode);
        selector->script({{loopbackProxy(proxy.port())}});
        try {
            post();
            FAIL() << "a failing proxy went unnoticed";
        } catch (const foundation::httpclient::HttpStatusError& error) {
            // A 407 comes from the proxy, not from the server, so it has to surface as a transport
            // failure and not as an HTTP status.
            FAIL() << "the proxy's answer was taken for the server's: " << error.what();
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            // The text names the proxy as well as the target, so that a reader can tell which hop
            // failed.
            EXPECT_THAT(text, HasSubstr("POST " + eventsUrl() + " through proxy http://127.0.0.1:" +
                                        std::to_string(proxy.port()) + "/ failed: "));
            EXPECT_THAT(text, HasSubstr(c.reason));
        }
    }
    EXPECT_TRUE(collector.requests().empty());
}

TEST_F(WebServiceClientProxy, DirectAnswerIgnoresProxyEnvironmentVariables)
{
    // A request that wrongly follows the environment fails here and is also counted.
    ConnectProxy refusing(ConnectProxy::Mode::RefuseConnections);
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(refusing.port());
    ScopedEnvironment environment;
    // curl reads such variables by itself when it is given no proxy setting, so a direct answer
    // has to switch proxies off explicitly.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        environment.set(name, proxyUrl);
    }
    // An inherited exception list could make curl bypass the proxy, and the test would pass
    // without proving anything.
    environment.unset("no_proxy");
    environment.unset("NO_PROXY");

    EXPECT_EQ(post().status, 200);
    EXPECT_EQ(refusing.acceptedConnections(), 0u);
}

}  // namespace
}  // namespace krprax::test
