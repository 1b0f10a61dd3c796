// SPDX-License-Identifier: MIT
// The proxy library and the client's proxy records: what the library's proxy sources and
// selector adapter hand over and get back.
#include "ScopedEnvironment.hpp"

#include <krprax/host/http_client.hpp>
#include <krprax/host/webproxy.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace krprax::conformance {
namespace {

using webproxy::ProxyInfo;

// Stands in for one place a proxy may be configured. Whether it has a proxy follows from the host
// alone, so a default-made ProxyInfo, whose host is empty, makes a source that has none.
class FixedSource : public webproxy::ProxyTypeIntf {
public:
    explicit FixedSource(ProxyInfo info) : info_(std::move(info)) {}
    ProxyInfo getProxyInfo() const override { return info_; }
    bool hasProxy() const override { return !info_.getHost().empty(); }

private:
    ProxyInfo info_;
};

class RecordingSystemProxies : public webproxy::SystemProxiesIntf {
public:
    // Notes each URL it is asked about and hands back whatever the check put in answer, which is
    // empty unless set. The method is const, so the list of URLs has to be mutable.
    std::vector<ProxyInfo> getProxiesForUrl(const std::wstring& url) const override
    {
        urls.push_back(url);
        return answer;
    }
    std::vector<ProxyInfo> answer;
    mutable std::vector<std::wstring> urls;
};

// Compares the four fields one by one, so a record that lost only its password or port does not
// pass as equal.
bool same(const ProxyInfo& a, const ProxyInfo& b)
{
    return a.getHost() == b.getHost() && a.getPort() == b.getPort() && a.getUsername() == b.getUsername() &&
           a.getPassword() == b.getPassword();
}

const std::wstring url = L"https://udc.example/udc/service/v1/events";

TEST(ProxyTypes, AProxyRecordKeepsHostPortUserAndPasswordAsGiven)
{
    // A port of -1 and a letter outside ASCII show that the record stores its values without
    // correcting or converting them.
    const ProxyInfo info(L"proxy.example", -1, L"user", L"p\u00e4ss");
    EXPECT_EQ(info.getHost(), L"proxy.example");
    EXPECT_EQ(info.getPort(), -1);
    EXPECT_EQ(info.getUsername(), L"user");
    EXPECT_EQ(info.getPassword(), L"p\u00e4ss");
    // The empty host matters beyond this check: FixedSource reads it as having no proxy.
    const ProxyInfo none;
    EXPECT_TRUE(none.getHost().empty());
    EXPECT_EQ(none.getPort(), 0);
}

TEST(ProxyTypes, TheClientsProxyRecordAndAddressKeepWhatTheyWereGiven)
{
    // 65535 is the highest port number and would not fit a signed 16-bit field.
    const foundation::httpproxy::Proxy proxy(u"proxy.example", 65535);
    EXPECT_EQ(proxy.host(), u"proxy.example");
    EXPECT_EQ(proxy.port(), 65535);
    EXPECT_EQ(foundation::network::IRI(u"https://udc.example/x?a=1").toAsciiString(), u"https://udc.example/x?a=1");
}

TEST(ProxyProvider, TheFirstSourceThatHasAProxyIsTheAnswer)
{
    const ProxyInfo environment(L"env.example", 3128, L"", L"");
    const ProxyInfo preferences(L"prefs.example", 8080, L"u", L"p");
    const auto system = std::make_shared<RecordingSystemProxies>();
    // The system has a proxy too, so an answer taken from it instead of from the sources would
    // carry the wrong host.
    system->answer = {ProxyInfo(L"system.example", 1, L"", L"")};
    for (const auto& [first, second, expected] : std::vector<std::tuple<ProxyInfo, ProxyInfo, ProxyInfo>>{
             {environment, preferences, environment}, {ProxyInfo(), preferences, preferences}}) {
        // In the first case both sources have a proxy and the earlier one wins. In the second the
        // first source is empty, so the provider has to go on to prefs.example.
        const webproxy::ProxyProvider provider(
            system, {std::make_shared<FixedSource>(first), std::make_shared<FixedSource>(second)});
        const auto answer = provider.getProxyListForUrl(url);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_TRUE(same(answer[0], expected)) << std::string(answer[0].getHost().begin(), answer[0].getHost().end());
    }
}

TEST(ProxyProvider, WithoutASourceThatHasAProxyTheSystemsProxiesForTheUrlAreTheAnswer)
{
    const auto system = std::make_shared<RecordingSystemProxies>();
    system->answer = {ProxyInfo(L"system.example", 1, L"", L""), ProxyInfo(L"second.example", 2, L"", L"")};
    // Both sources are there but have no proxy, which must lead to the system just as having no
    // sources would.
    const webproxy::ProxyProvider provider(
        system, {std::make_shared<FixedSource>(ProxyInfo()), std::make_shared<FixedSource>(ProxyInfo())});
    const auto answer = provider.getProxyListForUrl(url);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_TRUE(same(answer[0], system->answer[0]));
    EXPECT_TRUE(same(answer[1], system->answer[1]));
    // Comparing the whole list checks two things: the system was asked exactly once, and it got
    // the URL unchanged.
    EXPECT_EQ(system->urls, std::vector<std::wstring>{url});
}

TEST(ProxyProvider, NoProxyAnywhereIsAnEmptyAnswer)
{
    // The source list is empty and the recording system's answer was never filled, so there is
    // nothing to return. That must give an empty list, not an error or a blank record.
    const webproxy::ProxyProvider provider(std::make_shared<RecordingSystemProxies>(), {});
    EXPECT_TRUE(provider.getProxyListForUrl(url).empty());
}

TEST(ProxyProvider, TheSystemsProxiesCanBeAskedForAnyUrlWithoutAnError)
{
    // This uses the machine's real proxy settings, so the proxies returned differ from host to
    // host and are not compared. Only an exception fails the check.
    const webproxy::DefaultSystemProxies system;
    EXPECT_NO_THROW(system.getProxiesForUrl(url));
    // The second URL adds an explicit port, a query and a percent escape.
    EXPECT_NO_THROW(system.getProxiesForUrl(L"https://127.0.0.1:1/praxws/service/v1/kavlor/prax?a=%20"));
}

// A host whose own sources name no proxy falls through to these: a user who set the
// variables for curl expects the library's requests to go where curl's would.
TEST(SystemProxies, TheProxyVariablesHttpsProxyAllProxyAndNoProxyAreHonouredAsCurlDocumentsThem)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
        const wchar_t* url;
        const wchar_t* expectedHost;  // nullptr: a direct connection
    };
    const std::wstring https = L"https://udc.example/udc/service/v1/events";
    const std::vector<Case> cases{
        {"https_proxy", {{"https_proxy", "http://lower.example:3128"}}, https.c_str(), L"lower.example"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://upper.example:3128"}}, https.c_str(), L"upper.example"},
        {"https_proxy before HTTPS_PROXY",
         {{"https_proxy", "http://lower.example:3128"}, {"HTTPS_PROXY", "http://upper.example:3128"}},
         https.c_str(),
         L"lower.example"},
        {"all_proxy when no https_proxy", {{"all_proxy", "http://all.example:3128"}}, https.c_str(), L"all.example"},
        {"http_proxy for http",
         {{"http_proxy", "http://plain.example:3128"}},
         L"http://udc.example/x",
         L"plain.example"},
        {"no_proxy naming the host",
         {{"https_proxy", "http://lower.example:3128"}, {"no_proxy", "udc.example"}},
         https.c_str(),
         nullptr},
        {"NO_PROXY naming the domain",
         {{"HTTPS_PROXY", "http://upper.example:3128"}, {"NO_PROXY", ".example"}},
         https.c_str(),
         nullptr},
        {"no_proxy naming every host",
         {{"https_proxy", "http://lower.example:3128"}, {"no_proxy", "*"}},
         https.c_str(),
         nullptr},
        {"no_proxy naming another host",
         {{"https_proxy", "http://lower.example:3128"}, {"no_proxy", "other.example,udc.example.org"}},
         https.c_str(),
         L"lower.example"},
    };
    const webproxy::DefaultSystemProxies system;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        environment.unsetProxyVariables();
        for (const auto& [name, value] : c.variables) {
            environment.set(name, value);
        }
        std::vector<ProxyInfo> answer;
        try {
            answer = system.getProxiesForUrl(c.url);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        if (c.expectedHost == nullptr) {
            EXPECT_TRUE(answer.empty()) << "a proxy where the variables say to go direct";
        } else {
            ASSERT_FALSE(answer.empty()) << "no proxy where the variables name one";
            EXPECT_TRUE(answer[0].getHost() == c.expectedHost);
            EXPECT_EQ(answer[0].getPort(), 3128);
        }
    }
}

}  // namespace
}  // namespace krprax::conformance
