// SPDX-License-Identifier: MIT
// The two proxy sources of the system: what each reads, and when it reports a proxy.
#include "platform/control.hpp"
#include "proxy/EnvironmentProxyType.hpp"
#include "proxy/PreferencesProxyType.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Puts proxy settings into process-wide state, the environment or the platform's preference store,
// then builds the matching proxy source and compares what it reports with an expected host, port,
// user name and password. Each test walks a table of rows and hands a freshly made source to one
// shared check, which works through the common interface. The source has to be made after the
// settings are in place, since the environment source keeps the values it found at construction.
// In both tables an unusable port comes back as 0 and leaves the other fields as they were read.
struct ExpectedProxy {
    std::wstring host;
    int port = 0;
    std::wstring username;
    std::wstring password;
};

// The row name is attached to each expectation, because a failure inside this helper would
// otherwise not tell which table row caused it.
void expectProxy(const webproxy::ProxyTypeIntf& source, const ExpectedProxy& expected, const std::string& row)
{
    const webproxy::ProxyInfo info = source.getProxyInfo();
    EXPECT_EQ(info.getHost(), expected.host) << row;
    EXPECT_EQ(info.getPort(), expected.port) << row;
    EXPECT_EQ(info.getUsername(), expected.username) << row;
    EXPECT_EQ(info.getPassword(), expected.password) << row;
    // The answer is derived from the host alone, so a row expecting an empty host with port 3128
    // and a user name must still report no proxy.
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
    // Written as {} in a row, this means empty strings and port 0.
    ExpectedProxy expected;
};

TEST(EnvironmentProxyType, ReadsTheFourVariablesOnlyWhenTheHostIsSet)
{
    // The whole port text has to be a number from 0 to 65535, so "80a0" and "8080 " give 0 and not
    // the digits they start with. The last row is 2^32 + 8080, which would show up as 8080 if the
    // value were cut to 32 bits; likewise -1 cut to 16 bits would show up as 65535.
    const std::vector<EnvironmentRow> rows{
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
        {"trailing blank", "p", "8080 ", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"leading blank", "p", " 8080", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"letter among digits", "p", "80a0", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"empty port", "p", "", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"highest port", "p", "65535", std::nullopt, std::nullopt, {L"p", 65535, L"", L""}},
        {"lowest port", "p", "0", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"above the port range", "p", "65536", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"minus one", "p", "-1", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"below the port range", "p", "-65536", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
        {"beyond int", "p", "4294975376", std::nullopt, std::nullopt, {L"p", 0, L"", L""}},
    };
    for (const EnvironmentRow& row : rows) {
        // All four variables are set or removed for each row, so nothing from the row before or
        // from the caller's environment leaks in.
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
    // The source must exist before the variable changes to "second"; the test then shows that a
    // later change does not reach it.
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
    // Lays a row's changes over a copy of the four proxy values, replacing a key or adding it.
    // HTMLUseProxy is not among those four, so a row has the switch only if it passes one.
    const auto with = [&proxyValues](std::map<std::string, std::string> changes) {
        std::map<std::string, std::string> all = proxyValues;
        for (auto& change : changes) {
            all[change.first] = change.second;
        }
        return all;
    };
    const ExpectedProxy full{L"proxy.local", 8080, L"alice", L"s3cret"};
    // The first character is dropped from a port whatever it is: "8080" without its type character
    // is read as "080", giving 80. A host of "S" or "" ends up empty, yet the port and credentials
    // are still read because the switch is on.
    const std::vector<PreferencesRow> rows{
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
        {"minus one",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", "I-1"}}),
         {L"proxy.local", 0, L"alice", L"s3cret"}},
        {"above the range",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", "I65536"}}),
         {L"proxy.local", 0, L"alice", L"s3cret"}},
        {"port without type character",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", "8080"}}),
         {L"proxy.local", 80, L"alice", L"s3cret"}},
        {"letters",
         with({{"HTMLUseProxy", "Btrue"}, {"HTMLProxyPort", "Ihttp"}}),
         {L"proxy.local", 0, L"alice", L"s3cret"}},
        {"host only", {{"HTMLUseProxy", "Btrue"}, {"HTMLProxyHost", "Sh"}}, {L"h", 0, L"", L""}},
    };
    for (const PreferencesRow& row : rows) {
        // Without clearing, a row that omits keys would inherit them: "host only" would pick up
        // the user name and password of the row before it.
        krprax::platform::clearPreferences();
        for (const auto& preference : row.preferences) {
            krprax::platform::setPreference(preference.first, preference.second);
        }
        expectProxy(prax::detail::PreferencesProxyType(), row.expected, row.name);
    }
}

}  // namespace
