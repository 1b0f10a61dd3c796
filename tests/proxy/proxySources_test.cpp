// SPDX-License-Identifier: MIT
// The two proxy sources of the system: what each reads, and when it reports a proxy.
#include "proxy/EnvironmentProxyType.hpp"
#include "proxy/PreferencesProxyType.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ExpectedProxy {
    std::wstring host;
    int port = 0;
    std::wstring username;
    std::wstring password;
    // The port's setting when its text is no port from 1 to 65535: the proxy is refused.
    const char* refusedPortSetting = nullptr;
};

void expectProxy(const webproxy::ProxyTypeIntf& source, const ExpectedProxy& expected, const std::string& row)
{
    if (expected.refusedPortSetting != nullptr) {
        EXPECT_TRUE(source.hasProxy()) << row;
        try {
            static_cast<void>(source.getProxyInfo());
            ADD_FAILURE() << row << ": a port nobody chose was handed on";
        } catch (const std::runtime_error& refusal) {
            // Named, never quoted, and never narrowed to another port or curl's default.
            EXPECT_EQ(std::string(refusal.what()), std::string("proxy setting ") + expected.refusedPortSetting +
                                                       " is not a port from 1 to 65535; refused rather than"
                                                       " connecting to another port or directly")
                << row;
        }
        return;
    }
    const webproxy::ProxyInfo info = source.getProxyInfo();
    EXPECT_EQ(info.getHost(), expected.host) << row;
    EXPECT_EQ(info.getPort(), expected.port) << row;
    EXPECT_EQ(info.getUsername(), expected.username) << row;
    EXPECT_EQ(info.getPassword(), expected.password) << row;
    EXPECT_EQ(source.hasProxy(), !expected.host.empty()) << row;
}

// No value removes the variable, while an empty string leaves it set to empty text. The rows need
// both: an unset host stops the other three from being read, an empty one does not.
void setOrUnset(const char* name, const std::optional<std::string>& value)
{
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

struct EnvironmentRow {
    std::string name;
    std::optional<std::string> host, port, username, password;
    ExpectedProxy expected;
};

TEST(EnvironmentProxyType, ReadsTheFourVariablesOnlyWhenTheHostIsSet)
{
    std::vector<EnvironmentRow> rows{
        {"all four", "proxy.local", "8080", "alice", "s3cret", {L"proxy.local", 8080, L"alice", L"s3cret"}},
        {"no host: nothing else read", std::nullopt, "8080", "alice", "s3cret", {}},
        {"empty host: the rest read", "", "3128", "bob", "pw", {L"", 3128, L"bob", L"pw"}},
        {"host only", "p", std::nullopt, std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"non-ASCII text",
         "pr\xc3\xb8xy",
         "1",
         "\xc3\xa9ve",
         "p\xc3\xa4ss",
         {L"pr\u00f8xy", 1, L"\u00e9ve", L"p\u00e4ss"}},
        {"plus sign", "p", "+8080", std::nullopt, std::nullopt, {L"p", 8080, L"", L""}},
        {"highest port", "p", "65535", std::nullopt, std::nullopt, {L"p", 65535, L"", L""}},
        {"lowest port", "p", "1", std::nullopt, std::nullopt, {L"p", 1, L"", L""}},
        {"leading zeros", "p", "003128", std::nullopt, std::nullopt, {L"p", 3128, L"", L""}},
    };
    // A port written that is not one from 1 to 65535, as written: refused, naming the variable.
    const ExpectedProxy refused{L"p", 0, L"", L"", "KR_PROXY_PORT"};
    for (const char* text : {"8080 ", " 8080", "80a0", "", "0", "+0", "-0", "65536", "99999", "-1", "-65536",
                             "4294975376", "0x50", "80.0"}) {
        rows.push_back({std::string("refused port \"") + text + "\"", "p", text, std::nullopt, std::nullopt, refused});
    }
    // An empty host names no proxy: its port, kept as converted, refuses nothing.
    rows.push_back(
        {"empty host, port past the range", "", "99999", std::nullopt, std::nullopt, {L"", 99999, L"", L""}});
    for (const EnvironmentRow& row : rows) {
        setOrUnset("KR_PROXY_HOST", row.host);
        setOrUnset("KR_PROXY_PORT", row.port);
        setOrUnset("KR_PROXY_USERNAME", row.username);
        setOrUnset("KR_PROXY_PASSWORD", row.password);
        expectProxy(prax::detail::EnvironmentProxyType(), row.expected, row.name);
    }
}

TEST(EnvironmentProxyType, ReadsTheEnvironmentOnceWhenMade)
{
    ::setenv("KR_PROXY_HOST", "first", 1);
    ::unsetenv("KR_PROXY_PORT");
    const prax::detail::EnvironmentProxyType source;
    ::setenv("KR_PROXY_HOST", "second", 1);
    EXPECT_EQ(source.getProxyInfo().getHost(), L"first");
}

struct PreferencesRow {
    std::string name;
    // Stored values carry a leading type character before the text itself, as in "Btrue",
    // "Sproxy.local" and "I8080".
    std::map<std::string, std::string> preferences;
    ExpectedProxy expected;
};

TEST(PreferencesProxyType, ReadsTheWebPreferencesOnlyWhenTheProxyIsSwitchedOn)
{
    const std::map<std::string, std::string> proxyValues{{"HTMLProxyHost", "Sproxy.local"},
                                                         {"HTMLProxyPort", "I8080"},
                                                         {"HTMLProxyUsername", "Salice"},
                                                         {"HTMLProxyPassword", "Ss3cret"}};
    const auto with = [&proxyValues](std::map<std::string, std::string> changes) {
        std::map<std::string, std::string> all = proxyValues;
        for (auto& change : changes) {
            all[change.first] = change.second;
        }
        return all;
    };
    const ExpectedProxy full{L"proxy.local", 8080, L"alice", L"s3cret"};
    std::vector<PreferencesRow> rows{
        {"switched on", with({{"HTMLUseProxy", "Btrue"}}), full},
        {"switched on in capitals", with({{"HTMLUseProxy", "BTRUE"}}), full},
        {"mixed case", with({{"HTMLUseProxy", "bTrUe"}}), full},
        {"true without its type character", with({{"HTMLUseProxy", "true"}}), {}},
        {"switched off", with({{"HTMLUseProxy", "Bfalse"}}), {}},
        {"switch missing", proxyValues, {}},
        {"switch empty", with({{"HTMLUseProxy", ""}}), {}},
        {"one-character host",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "S"}}),
         {L"", 8080, L"alice", L"s3cret"}},
        {"empty host", with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", ""}}), {L"", 8080, L"alice", L"s3cret"}},
        {"plus-signed port",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", "I+3128"}}),
         {L"proxy.local", 3128, L"alice", L"s3cret"}},
        {"port without type character",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", "8080"}}),
         {L"proxy.local", 80, L"alice", L"s3cret"}},
        {"host only", {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "Sh"}}, {L"h", 0, L"", L""}},
        {"switched off: its port refuses nothing", with({{"HTMLProxyPort", "I99999"}}), {}},
    };
    // A port written that is not one from 1 to 65535 after its type character: refused.
    const ExpectedProxy refused{L"proxy.local", 0, L"alice", L"s3cret", "HTMLProxyPort"};
    for (const char* text : {"I-1", "I65536", "I99999", "I0", "Ihttp", "I", "", "I80 "}) {
        rows.push_back({std::string("refused port \"") + text + "\"",
                        with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", text}}), refused});
    }
    for (const PreferencesRow& row : rows) {
        krprax::platform::clearPreferences();
        for (const auto& preference : row.preferences) {
            krprax::platform::setPreference(preference.first, preference.second);
        }
        expectProxy(prax::detail::PreferencesProxyType(), row.expected, row.name);
    }
}

}  // namespace
