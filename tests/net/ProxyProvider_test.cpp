// SPDX-License-Identifier: MIT
#include <krprax/host/webproxy.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace krprax::test {
namespace {

class FixedSource : public webproxy::ProxyTypeIntf {
public:
    explicit FixedSource(std::wstring host) : host_(std::move(host)) {}
    webproxy::ProxyInfo getProxyInfo() const override { return webproxy::ProxyInfo(host_, 8080, L"u", L"p"); }
    bool hasProxy() const override { return !host_.empty(); }

private:
    std::wstring host_;
};

class RecordingSystemProxies : public webproxy::SystemProxiesIntf {
public:
    std::vector<webproxy::ProxyInfo> getProxiesForUrl(const std::wstring& url) const override
    {
        urls.push_back(url);
        return {webproxy::ProxyInfo(L"system", 3128, L"", L"")};
    }
    mutable std::vector<std::wstring> urls;
};

std::vector<std::wstring> hostsOf(const std::vector<webproxy::ProxyInfo>& proxies)
{
    std::vector<std::wstring> hosts;
    for (const auto& proxy : proxies) {
        hosts.push_back(proxy.getHost());
    }
    return hosts;
}

const std::wstring url = L"https://udc.example/udc/service/v1/events";

TEST(ProxyProvider, FirstSourceWithAProxyWinsAndTheSystemIsNotAsked)
{
    const auto system = std::make_shared<RecordingSystemProxies>();
    const webproxy::ProxyProvider provider(system, {std::make_shared<FixedSource>(L""), nullptr,
                                                    std::make_shared<FixedSource>(L"second"),
                                                    std::make_shared<FixedSource>(L"third")});
    const auto proxies = provider.getProxyListForUrl(url);
    EXPECT_EQ(hostsOf(proxies), std::vector<std::wstring>{L"second"});
    EXPECT_EQ(proxies.at(0).getUsername(), L"u");
    EXPECT_TRUE(system->urls.empty());
}

TEST(ProxyProvider, WithoutASourceProxyTheSystemAnswersForTheUrl)
{
    const auto system = std::make_shared<RecordingSystemProxies>();
    const webproxy::ProxyProvider provider(system, {std::make_shared<FixedSource>(L"")});
    EXPECT_EQ(hostsOf(provider.getProxyListForUrl(url)), std::vector<std::wstring>{L"system"});
    EXPECT_EQ(system->urls, std::vector<std::wstring>{url});
}

TEST(ProxyProvider, NoSourceAndNoSystemMeansDirect)
{
    EXPECT_TRUE(webproxy::ProxyProvider(nullptr, {}).getProxyListForUrl(url).empty());
}

}  // namespace
}  // namespace krprax::test
