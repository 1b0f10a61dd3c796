// SPDX-License-Identifier: MIT
// The provider the system builds, and the adapter that hands its answer to the HTTP client.
#include "proxy/ProxyProviderPtrAdapter.hpp"
#include "proxy/makeProxyProvider.hpp"
#include "support/clearProxyEnvironment.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Adapter = foundation::httpclient::detail::ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>;

// Wraps the provider in an adapter made for this one call and asks it for the proxies of the URL,
// so a test sees what the HTTP client would be given.
std::vector<foundation::httpproxy::Proxy> selectFor(const std::shared_ptr<webproxy::ProxyProvider>& provider,
                                                    const std::u16string& url)
{
    Adapter adapter(provider);
    return adapter.selectProxies(foundation::network::IRI(url));
}

class ProxySelection : public testing::Test {
protected:
    void SetUp() override
    {
        krprax::test::clearProxyEnvironment();
        krprax::platform::clearPreferences();
    }

    // The three sources use different hosts and ports, 1111, 2222 and 3333, so an answer shows
    // which of them it came from.
    static void useEnvironmentProxy()
    {
        ::setenv("KR_PROXY_HOST", "env.proxy", 1);
        ::setenv("KR_PROXY_PORT", "1111", 1);
        ::setenv("KR_PROXY_USERNAME", "envuser", 1);
        ::setenv("KR_PROXY_PASSWORD", "envpass", 1);
    }
    static void usePreferencesProxy()
    {
        krprax::platform::setPreference("HTMLUseProxy", "Btrue");
        krprax::platform::setPreference("HTMLProxyHost", "Sprefs.proxy");
        krprax::platform::setPreference("HTMLProxyPort", "I2222");
        krprax::platform::setPreference("HTMLProxyUsername", "Sprefsuser");
        krprax::platform::setPreference("HTMLProxyPassword", "Sprefspass");
    }
    static void useSystemProxy() { ::setenv("https_proxy", "http://system.proxy:3333", 1); }
};

TEST_F(ProxySelection, EnvironmentComesBeforePreferencesBeforeTheSystem)
{
    struct Row {
        const char* name;
        bool environment, preferences, system;
        // An empty host means that no proxy at all is expected; the port is then not looked at.
        std::u16string host;
        unsigned short port;
    };
    // Each row drops the source that won the row before, so the next in rank has to take over.
    const std::vector<Row> rows{
        {"all three", true, true, true, u"env.proxy", 1111},
        {"preferences and system", false, true, true, u"prefs.proxy", 2222},
        {"system only", false, false, true, u"system.proxy", 3333},
        {"none", false, false, false, u"", 0},
    };
    for (const Row& row : rows) {
        // googletest runs SetUp once for the whole test. Without this call, KR_PROXY_HOST from the
        // first row would still be set and would win the second.
        SetUp();
        if (row.environment) {
            useEnvironmentProxy();
        }
        if (row.preferences) {
            usePreferencesProxy();
        }
        if (row.system) {
            useSystemProxy();
        }
        // The provider is made anew in each row, after the sources are set, because it reads them
        // when it is made.
        const auto proxies = selectFor(makeProxyProvider(), u"https://config.example/praxws");
        if (row.host.empty()) {
            EXPECT_TRUE(proxies.empty()) << row.name;
            continue;
        }
        // An assertion that ends the test, since the lines below index the first element.
        ASSERT_EQ(proxies.size(), 1u) << row.name;
        EXPECT_EQ(proxies[0].host(), row.host) << row.name;
        EXPECT_EQ(proxies[0].port(), row.port) << row.name;
    }
}

TEST_F(ProxySelection, SourcesAreReadWhenTheProviderIsMade)
{
    useEnvironmentProxy();
    // The variable is changed only after this line, so an answer of later.proxy would mean the
    // environment was read at selection time.
    const auto provider = makeProxyProvider();
    ::setenv("KR_PROXY_HOST", "later.proxy", 1);
    const auto proxies = selectFor(provider, u"https://config.example/");
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0].host(), u"env.proxy");
}

// System proxies that answer a fixed list and remember the URL they were asked for.
class FixedSystemProxies : public webproxy::SystemProxiesIntf {
public:
    // Parameter and member share a name: inside the parentheses it is the parameter, outside them
    // the member being initialised.
    explicit FixedSystemProxies(std::vector<webproxy::ProxyInfo> answer) : answer(std::move(answer)) {}
    std::vector<webproxy::ProxyInfo> getProxiesForUrl(const std::wstring& url) const override
    {
        askedFor = url;
        return answer;
    }
    std::vector<webproxy::ProxyInfo> answer;
    // Mutable because getProxiesForUrl is const yet has to record its argument. It holds the
    // latest URL only.
    mutable std::wstring askedFor;
};

TEST(ProxyProviderPtrAdapter, KeepsTheProvidersOrderAndPassesHostAndLow16PortBitsOnly)
{
    // The second entry has a host outside ASCII and a port above 16 bits, the third a negative
    // port. All three are expected back, in this order.
    const auto system = std::make_shared<FixedSystemProxies>(std::vector<webproxy::ProxyInfo>{
        webproxy::ProxyInfo(L"first.proxy", 8080, L"user", L"password"),
        webproxy::ProxyInfo(L"zw\u00f6lf.proxy", 65536 + 3128, L"", L""),
        webproxy::ProxyInfo(L"third.proxy", -1, L"u", L"p"),
    });
    // The list of other proxy types is empty, which leaves the fixed answer as the only source.
    const auto provider =
        std::make_shared<webproxy::ProxyProvider>(system, std::vector<std::shared_ptr<webproxy::ProxyTypeIntf>>{});

    const auto proxies = selectFor(provider, u"https://config.example/kavlor/prax?x=1");

    // Path and query must reach the provider along with the host, unchanged by the step from
    // 16-bit to wide characters.
    EXPECT_EQ(system->askedFor, L"https://config.example/kavlor/prax?x=1");
    ASSERT_EQ(proxies.size(), 3u);
    EXPECT_EQ(proxies[0].host(), u"first.proxy");
    EXPECT_EQ(proxies[0].port(), 8080);
    EXPECT_EQ(proxies[1].host(), u"zw\u00f6lf.proxy");
    // 65536 + 3128 is 68664; its low 16 bits are 3128.
    EXPECT_EQ(proxies[1].port(), 3128);
    EXPECT_EQ(proxies[2].host(), u"third.proxy");
    // -1 has all bits set, so its low 16 bits make 65535.
    EXPECT_EQ(proxies[2].port(), 65535);
}

TEST(ProxyProviderPtrAdapter, AnEmptyAnswerIsADirectConnection)
{
    // Neither the system nor a proxy type offers anything here, and the adapter must answer with
    // an empty list instead of an entry that has no host.
    const auto provider = std::make_shared<webproxy::ProxyProvider>(
        std::make_shared<FixedSystemProxies>(std::vector<webproxy::ProxyInfo>{}),
        std::vector<std::shared_ptr<webproxy::ProxyTypeIntf>>{});
    EXPECT_TRUE(selectFor(provider, u"https://config.example/").empty());
}

}  // namespace
