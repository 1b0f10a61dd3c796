// SPDX-License-Identifier: MIT
#include "ScopedEnvironment.hpp"
#include <krprax/host/webproxy.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace krprax::test {
namespace {

struct ExpectedProxy {
    std::wstring host;
    int port;
    std::wstring username;
    std::wstring password;
};

struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::wstring url;
    std::optional<ExpectedProxy> expected;
    const char* refusal = nullptr;  // a proxy named but unusable: part of the exception text
};

void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.name;
}

class DefaultSystemProxiesTable : public ::testing::TestWithParam<ProxyCase> {
protected:
    void SetUp() override
    {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"}) {
            environment_.unset(name);
        }
        for (const auto& [name, value] : GetParam().variables) {
            environment_.set(name, value);
        }
    }

private:
    ScopedEnvironment environment_;
};

TEST_P(DefaultSystemProxiesTable, FindsTheProxyCurlWouldUse)
{
    if (GetParam().refusal != nullptr) {
        // Fails closed: the request must not go direct in place of the named proxy.
        try {
            const auto proxies = webproxy::DefaultSystemProxies().getProxiesForUrl(GetParam().url);
            FAIL() << "an unusable proxy was answered with " << proxies.size() << " proxies";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("the proxy in " + GetParam().variables.begin()->first + " is refused"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(GetParam().refusal), std::string::npos) << text;
            EXPECT_EQ(text.find("secret"), std::string::npos) << "the value is not quoted: " << text;
        }
        return;
    }
    const auto proxies = webproxy::DefaultSystemProxies().getProxiesForUrl(GetParam().url);
    const auto& expected = GetParam().expected;
    if (!expected) {
        EXPECT_TRUE(proxies.empty()) << "got a proxy on port " << proxies.at(0).getPort();
        return;
    }
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0].getHost(), expected->host);
    EXPECT_EQ(proxies[0].getPort(), expected->port);
    EXPECT_EQ(proxies[0].getUsername(), expected->username);
    EXPECT_EQ(proxies[0].getPassword(), expected->password);
}

const std::wstring httpsUrl = L"https://api.example.com/udc/service/v1/events";
const std::wstring httpUrl = L"http://api.example.com/x";

ExpectedProxy at(const wchar_t* host, int port)
{
    return {host, port, L"", L""};
}

// clang-format off
const ProxyCase precedenceCases[] = {
    {"nothing_set", {}, httpsUrl, std::nullopt},
    {"https_lower", {{"https_proxy", "http://p1:3128"}}, httpsUrl, at(L"p1", 3128)},
    {"https_upper", {{"HTTPS_PROXY", "http://p2:8080"}}, httpsUrl, at(L"p2", 8080)},
    {"https_lower_before_upper", {{"https_proxy", "p1:1"}, {"HTTPS_PROXY", "p2:2"}}, httpsUrl, at(L"p1", 1)},
    {"https_before_all", {{"HTTPS_PROXY", "p2:2"}, {"all_proxy", "p3:3"}}, httpsUrl, at(L"p2", 2)},
    {"http_proxy_not_for_https", {{"http_proxy", "p1:1"}}, httpsUrl, std::nullopt},
    {"all_lower", {{"all_proxy", "p3:3"}, {"ALL_PROXY", "p4:4"}}, httpsUrl, at(L"p3", 3)},
    {"all_upper", {{"ALL_PROXY", "p4:4"}}, httpsUrl, at(L"p4", 4)},
    {"http_lower", {{"http_proxy", "p1:1"}, {"all_proxy", "p3:3"}}, httpUrl, at(L"p1", 1)},
    {"http_upper_ignored", {{"HTTP_PROXY", "p1:1"}}, httpUrl, std::nullopt},
    {"http_upper_ignored_all_used", {{"HTTP_PROXY", "p1:1"}, {"ALL_PROXY", "p4:4"}}, httpUrl, at(L"p4", 4)},
    {"set_but_empty_means_none", {{"https_proxy", ""}, {"all_proxy", "p3:3"}}, httpsUrl, std::nullopt},
};

const ProxyCase valueCases[] = {
    {"host_only_default_port", {{"https_proxy", "proxy.local"}}, httpsUrl, at(L"proxy.local", 1080)},
    {"scheme_host_default_port", {{"https_proxy", "http://proxy.local/"}}, httpsUrl, at(L"proxy.local", 1080)},
    {"spaces_trimmed", {{"https_proxy", "  proxy.local:3128 "}}, httpsUrl, at(L"proxy.local", 3128)},
    {"credentials_decoded", {{"https_proxy", "http://us%20er:p%40ss:w@proxy.local:3128"}}, httpsUrl,
     ExpectedProxy{L"proxy.local", 3128, L"us er", L"p@ss:w"}},
    {"user_without_password", {{"https_proxy", "http://user@proxy.local:3128"}}, httpsUrl,
     ExpectedProxy{L"proxy.local", 3128, L"user", L""}},
    {"ipv6_literal", {{"https_proxy", "http://[::1]:3128"}}, httpsUrl, at(L"::1", 3128)},
    {"upper_case_scheme", {{"https_proxy", "HTTP://proxy.local:3128"}}, httpsUrl, at(L"proxy.local", 3128)},
    {"socks5_refused", {{"https_proxy", "socks5://u:secret@proxy.local:1080"}}, httpsUrl, std::nullopt,
     "it names a socks5 proxy"},
    {"socks4_refused", {{"all_proxy", "socks4://proxy.local:1080"}}, httpsUrl, std::nullopt, "it names a socks4 proxy"},
    {"https_scheme_refused", {{"https_proxy", "https://proxy.local:443"}}, httpsUrl, std::nullopt,
     "it names a https proxy"},
    {"port_too_large", {{"https_proxy", "http://proxy.local:99999"}}, httpsUrl, std::nullopt, "curl cannot parse it"},
    {"port_not_a_number", {{"https_proxy", "proxy.local:abc"}}, httpsUrl, std::nullopt, "curl cannot parse it"},
    {"port_zero", {{"https_proxy", "proxy.local:0"}}, httpsUrl, std::nullopt, "its port is not one from 1 to 65535"},
    {"no_host", {{"https_proxy", "http://:3128"}}, httpsUrl, std::nullopt, "curl cannot parse it"},
    {"unclosed_bracket", {{"https_proxy", "http://[::1"}}, httpsUrl, std::nullopt, "curl cannot parse it"},
    {"line_feed", {{"https_proxy", "http://u:secret@proxy.local:3128\n"}}, httpsUrl, std::nullopt,
     "it holds a control character"},
    {"encoded_line_feed_in_user", {{"https_proxy", "http://u%0ax:secret@proxy.local:3128"}}, httpsUrl, std::nullopt,
     "decodes to a control character"},
    {"encoded_delete_in_password", {{"https_proxy", "http://u:secret%7f@proxy.local:3128"}}, httpsUrl, std::nullopt,
     "decodes to a control character"},
    {"blank", {{"https_proxy", "   "}}, httpsUrl, std::nullopt},
    {"garbage", {{"https_proxy", "http://pro xy:12"}}, httpsUrl, std::nullopt, "curl cannot parse it"},
    {"unparsable_request_url", {{"https_proxy", "p1:1"}}, L"not a url", std::nullopt},
};

const ProxyCase noProxyCases[] = {
    {"star", {{"https_proxy", "p1:1"}, {"no_proxy", "*"}}, httpsUrl, std::nullopt},
    {"star_in_list", {{"https_proxy", "p1:1"}, {"no_proxy", "localhost, *"}}, httpsUrl, std::nullopt},
    {"exact_host", {{"https_proxy", "p1:1"}, {"no_proxy", "api.example.com"}}, httpsUrl, std::nullopt},
    {"domain_suffix", {{"https_proxy", "p1:1"}, {"no_proxy", "example.com"}}, httpsUrl, std::nullopt},
    {"leading_dot", {{"https_proxy", "p1:1"}, {"no_proxy", ".example.com"}}, httpsUrl, std::nullopt},
    {"case_insensitive", {{"https_proxy", "p1:1"}, {"no_proxy", "EXAMPLE.com"}}, httpsUrl, std::nullopt},
    {"list_with_spaces", {{"https_proxy", "p1:1"}, {"no_proxy", "localhost , example.com"}}, httpsUrl, std::nullopt},
    {"partial_label_no_match", {{"https_proxy", "p1:1"}, {"no_proxy", "ample.com"}}, httpsUrl, at(L"p1", 1)},
    {"other_domain", {{"https_proxy", "p1:1"}, {"no_proxy", "example.org,localhost"}}, httpsUrl, at(L"p1", 1)},
    {"port_matches", {{"https_proxy", "p1:1"}, {"no_proxy", "example.com:443"}}, httpsUrl, std::nullopt},
    {"port_differs", {{"https_proxy", "p1:1"}, {"no_proxy", "example.com:8443"}}, httpsUrl, at(L"p1", 1)},
    {"explicit_url_port", {{"https_proxy", "p1:1"}, {"no_proxy", "example.com:8443"}},
     L"https://api.example.com:8443/", std::nullopt},
    {"ip_address", {{"https_proxy", "p1:1"}, {"no_proxy", "127.0.0.1"}}, L"https://127.0.0.1:4443/", std::nullopt},
    {"ipv6_bracketed", {{"https_proxy", "p1:1"}, {"no_proxy", "[::1]"}}, L"https://[::1]:4443/", std::nullopt},
    {"upper_case_variable", {{"https_proxy", "p1:1"}, {"NO_PROXY", "example.com"}}, httpsUrl, std::nullopt},
    {"lower_case_variable_wins", {{"https_proxy", "p1:1"}, {"no_proxy", "other.org"}, {"NO_PROXY", "example.com"}},
     httpsUrl, at(L"p1", 1)},
    {"empty_list", {{"https_proxy", "p1:1"}, {"no_proxy", ""}}, httpsUrl, at(L"p1", 1)},
    {"bad_entries_ignored", {{"https_proxy", "p1:1"}, {"no_proxy", "[::1,:x,.,example.com:99999"}}, httpsUrl,
     at(L"p1", 1)},
};
// clang-format on

std::string caseName(const ::testing::TestParamInfo<ProxyCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Precedence, DefaultSystemProxiesTable, ::testing::ValuesIn(precedenceCases), caseName);
INSTANTIATE_TEST_SUITE_P(ProxyValues, DefaultSystemProxiesTable, ::testing::ValuesIn(valueCases), caseName);
INSTANTIATE_TEST_SUITE_P(NoProxy, DefaultSystemProxiesTable, ::testing::ValuesIn(noProxyCases), caseName);

}  // namespace
}  // namespace krprax::test
