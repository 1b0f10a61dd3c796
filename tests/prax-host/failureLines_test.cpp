// SPDX-License-Identifier: MIT
// A host run at the platform's default levels (only the "http" logger on, as --log http=16
// sets them) is told in one line per cause why its posts failed: a proxy the client refuses, a proxy port that
// is no port, a plain http:// or scheme-less address to the HTTPS collector. No secret is
// ever in the lines.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace krprax::test {
namespace {

const char* const secret = "hunter2";

struct FailureLine {
    const char* name;
    // Environment of the host; "@BASE@" stands for the collector's address without its
    // scheme ("127.0.0.1:PORT").
    std::map<std::string, std::string> environment;
    const char* line;    // the part of the http logger's line that says why
    const char* reason;  // the cause's reason in the summary
};

void PrintTo(const FailureLine& failure, std::ostream* out)
{
    *out << failure.name;
}

std::string withBase(std::string text, const std::string& base)
{
    if (const auto at = text.find("@BASE@"); at != std::string::npos) {
        text.replace(at, 6, base);
    }
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& fragment)
{
    std::size_t found = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) {
        ++found;
    }
    return found;
}

class DefaultLevelFailureLine : public ::testing::TestWithParam<FailureLine> {};

TEST_P(DefaultLevelFailureLine, NamesTheCauseOnceWithoutASecret)
{
    const FailureLine& failure = GetParam();
    TemporaryFolder folder;
    collector::Collector collector;
    const std::string base = "127.0.0.1:" + std::to_string(collector.port());
    std::map<std::string, std::string> environment{{"KRPRAX_LOG_LEVELS", ""},
                                                   {"KR_WS_UDC_OVERRIDE", "https://" + base + "/udc/service/v1"},
                                                   {"KR_WS_PRAX_OVERRIDE", "https://" + base + "/praxws/service/v1"},
                                                   {"KR_PROXY_PASSWORD", secret},
                                                   {"https_proxy", ""},
                                                   {"HTTPS_PROXY", ""},
                                                   {"http_proxy", ""},
                                                   {"all_proxy", ""},
                                                   {"ALL_PROXY", ""}};
    for (const auto& [name, value] : failure.environment) {
        environment[name] = withBase(value, base);
    }

    const ProcessResult result = runProcess(
        PRAX_HOST_PATH, {"--settings", folder.file("settings.xml"), "--application-key", secret, "--log", "http=16"},
        environment, folder.path().string(), std::chrono::seconds(30));

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 5) << result.err;
    // Four posts failed, one line said why, and nothing else was logged.
    EXPECT_EQ(occurrences(result.err, "http[16] POST "), 1u) << result.err;
    EXPECT_EQ(occurrences(result.err, failure.line), 1u) << result.err;
    EXPECT_EQ(occurrences(result.err, "\n"), 2u) << result.err;  // the line, and prax-host's own at the end
    EXPECT_NE(result.out.find(std::string("prax-host: 4 failures: POST ")), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(std::string("/udc/service/v1/events (") + failure.reason + ")\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
    EXPECT_TRUE(collector.events().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Causes, DefaultLevelFailureLine, ::testing::Values(
    FailureLine{"SocksProxy", {{"KR_PROXY_HOST", "socks5://u:hunter2@127.0.0.1"}, {"KR_PROXY_PORT", "1080"}},
                "failed (proxy): not sent: the proxy host is written as a socks5:// URL", "proxy"},
    FailureLine{"NoHostName", {{"KR_PROXY_HOST", "proxy host"}, {"KR_PROXY_PORT", "3128"}},
                "failed (proxy): not sent: the proxy host is not a valid host name", "proxy"},
    FailureLine{"SystemSocksProxy", {{"all_proxy", "socks5h://u:hunter2@127.0.0.1:1080"}},
                "failed (proxy): not sent: the proxy in all_proxy is refused, and no direct connection made instead: "
                "it names a socks5h proxy", "proxy"},
    FailureLine{"SystemHttpsProxy", {{"https_proxy", "https://127.0.0.1:3128"}},
                "it names a https proxy", "proxy"},
    FailureLine{"PortPastTheRange", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "99999"}},
                "proxy setting KR_PROXY_PORT is not a port", "proxy"},
    FailureLine{"PortNoNumber", {{"KR_PROXY_HOST", "127.0.0.1"}, {"KR_PROXY_PORT", "hunter2"}},
                "proxy setting KR_PROXY_PORT is not a port", "proxy"},
    FailureLine{"PlainHttp", {{"KR_WS_UDC_OVERRIDE", "http://@BASE@/udc/service/v1"}},
                "failed (plain http): Empty reply from server (the service speaks HTTPS: write its address with "
                "https://)", "plain http"},
    FailureLine{"NoScheme", {{"KR_WS_UDC_OVERRIDE", "@BASE@/udc/service/v1"}},
                "(the service speaks HTTPS: write its address with https://)", "plain http"}),
    [](const ::testing::TestParamInfo<FailureLine>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace krprax::test
