// SPDX-License-Identifier: MIT
// With every level of every logger on, a whole session with failures in it writes none of
// the secrets (application key, proxy passwords, configuration client key, passwords in
// the services' URLs and in a proxy host) to a log record or to stderr, and no exception
// text carries a password.
#include "collector/Collector.hpp"
#include "collector/records/secretHeaders.hpp"
#include "proxy/ProxyProviderPtrAdapter.hpp"
#include "proxy/makeProxyProvider.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/ConnectProxy.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/host/http_client.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::ConnectProxy;
using krprax::test::requireThat;

const std::string applicationKey = "secret-app-key-5d1e77";
const std::string environmentPassword = "env-proxy-pw-7Q9z";
const std::string preferencesPassword = "pref-proxy-pw-3Kx1";
const std::string clientKey = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string urlPassword = "url-pw-8Hc2";
const std::string proxyHostPassword = "host-pw-4Rt6";

std::string scratchFile(const std::string& what)
{
    return krprax::test::scratchFile("secrets_" + what);
}

// Sends fd 2 to a file while it lives, so stderr records can be read back.
class CapturedStderr {
public:
    explicit CapturedStderr(std::string file) : file_(std::move(file))
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* target = std::fopen(file_.c_str(), "w");
        ::dup2(::fileno(target), 2);
        std::fclose(target);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string file_;
    int saved_ = -1;
};

std::vector<std::string> secretsIn(const std::string& text)
{
    std::vector<std::string> found;
    for (const auto& secret :
         {applicationKey, environmentPassword, preferencesPassword, clientKey, urlPassword, proxyHostPassword}) {
        if (text.find(secret) != std::string::npos) {
            found.push_back(secret);
        }
    }
    return found;
}

void requireNoSecret(const std::string& where, const std::string& text)
{
    const auto found = secretsIn(text);
    requireThat(found.empty(), where + " holds the secret " + (found.empty() ? "" : found.front()) + ":\n" + text);
}

// "https://host..." with user information holding a password.
std::string withUserInfo(const std::string& url)
{
    const std::string scheme = "https://";
    return scheme + "url-user:" + urlPassword + "@" + url.substr(scheme.size());
}

// A proxy through the environment, whose host carries user information, and another through
// the preferences, both with passwords; service URLs with passwords; the client key in its
// file; every logger fully on; stderr logging on.
void configureHostWithSecrets(const Collector& collector, const ConnectProxy& proxy)
{
    const std::string caFile = scratchFile("ca.pem");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 5s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", withUserInfo(collector.udcBaseUrl()).c_str(), 1);
    ::setenv("KR_WS_PRAX_OVERRIDE", withUserInfo(collector.praxBaseUrl()).c_str(), 1);
    const std::string keyFile = scratchFile("client_key");
    std::ofstream(keyFile) << clientKey << "\n";
    ::setenv("KR_WS_PRAX_CLIENT_KEY_FILE", keyFile.c_str(), 1);

    ::setenv("KR_PROXY_HOST", ("host-user:" + proxyHostPassword + "@127.0.0.1").c_str(), 1);
    ::setenv("KR_PROXY_PORT", std::to_string(proxy.port()).c_str(), 1);
    ::setenv("KR_PROXY_USERNAME", "proxy-user", 1);
    ::setenv("KR_PROXY_PASSWORD", environmentPassword.c_str(), 1);
    krprax::platform::setPreference("HTMLUseProxy", "Btrue");
    krprax::platform::setPreference("HTMLProxyHost", "S127.0.0.1");
    krprax::platform::setPreference("HTMLProxyPort", "S" + std::to_string(proxy.port()));
    krprax::platform::setPreference("HTMLProxyUsername", "Spref-user");
    krprax::platform::setPreference("HTMLProxyPassword", "S" + preferencesPassword);

    krprax::platform::FrontEndAnswers answers;
    answers.applicationKey = applicationKey;
    krprax::platform::setFrontEnd(answers);
    krprax::platform::setAllLoggerMasks(0xFFFFFFFF);
    krprax::platform::setStderrLogging(true);
}

void playSessionWithFailures()
{
    Collector collector;
    ConnectProxy proxy;
    configureHostWithSecrets(collector, proxy);
    CapturedStderr stderrText(scratchFile("stderr.txt"));
    krprax::platform::LogCapture capture;

    prax::detail::PRAXServiceImpl service;
    service.start();
    service.sendStartupTiming(1, "phase", 1.5, 0.5, 0.0);
    service.sendSessionStart();
    requireThat(collector.waitForConfigRequests(1, 20s), "no configuration request");
    collector.setEventsFault(Fault::Status, 500);
    service.sendWarning("secrets:refused", "this post is refused");
    requireThat(capture.waitFor("HTTP status 500", 20s), "the refused post was not logged");
    collector.setEventsFault(Fault::None);
    service.logFunctionUsage("/opt/app/toolbox/f.m");
    service.sendUnhandledError("secrets:error", "boom", "f");
    service.sendSessionStop();
    requireThat(collector.waitForEvents(3, 20s), "the session's events did not all arrive");
    service.stop();

    const std::string stderrRecords = stderrText.restore();
    requireThat(proxy.waitForConnects(1, 1s), "the session did not go through the proxy");
    requireThat(collector.configRequests().front().headers.count("x-kr-authentication") == 1 &&
                    collector.configRequests().front().headers.at("x-kr-authentication") ==
                        krprax::collector::secretFingerprint(clientKey),
                "the configuration request did not carry the client key, so the test proves nothing");
    requireThat(capture.contains("Exception caught: "), "no failure was logged, so the test proves nothing");
    requireThat(capture.contains("PRAX URL: "), "no URL was logged, so the test proves nothing");
    requireNoSecret("a log record", capture.text());
    requireNoSecret("stderr", stderrRecords);
}

TEST(Secrets, AWholeSessionWithFailuresLogsNoSecretAtAnyLevel)
{
    EXPECT_IN_FRESH_PROCESS(playSessionWithFailures);
}

// Every way a post through a password-protected proxy can fail, as the exception says it:
// with the password in the proxy's own setting or in its host ("user:password@host"), a
// host curl could not parse among them, and a password in the posted URL.
void proxyFailuresNameNoPassword()
{
    ::setenv("KR_PROXY_USERNAME", "proxy-user", 1);
    ::setenv("KR_PROXY_PASSWORD", environmentPassword.c_str(), 1);
    const std::string hostUserInfo = "host-user:" + proxyHostPassword + "@";
    for (const std::string& host : {std::string("127.0.0.1"), hostUserInfo + "127.0.0.1", hostUserInfo + "bad host"}) {
        for (const auto mode : {ConnectProxy::Mode::RefuseConnections, ConnectProxy::Mode::Answer407,
                                ConnectProxy::Mode::CloseAfterConnect}) {
            ConnectProxy proxy(mode);
            ::setenv("KR_PROXY_HOST", host.c_str(), 1);
            ::setenv("KR_PROXY_PORT", std::to_string(proxy.port()).c_str(), 1);
            const auto client = foundation::httpclient::makeWebServiceClient(
                std::make_shared<
                    foundation::httpclient::detail::ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>>(
                    makeProxyProvider()));
            foundation::httpclient::WebServiceClient::WebServiceResponse response;
            std::string failure;
            try {
                client->makeWebServiceTransaction(withUserInfo("https://collector.example.invalid/events"), {}, "<x/>",
                                                  response, 3, 0, "POST");
            } catch (const std::exception& error) {
                failure = error.what();
            }
            requireThat(!failure.empty(), "a post through a failing proxy did not throw");
            requireNoSecret("an exception text", failure);
        }
    }
}

TEST(Secrets, ProxyFailuresNameNoPassword)
{
    EXPECT_IN_FRESH_PROCESS(proxyFailuresNameNoPassword);
}

// The collection URL spelt every way a password can sit in it, posted in turn with every
// logger fully on: whether curl normalises and uses the URL, reads it otherwise than it
// looks, or refuses it, neither "PRAX URL:" nor a failure shows the password.
void urlSpellingsLogNoPassword()
{
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(variable);
    }
    Collector collector;
    const std::string caFile = scratchFile("url_ca.pem");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 5s;
    krprax::platform::setHttpClientOptions(options);
    krprax::platform::setAllLoggerMasks(0xFFFFFFFF);
    krprax::platform::setStderrLogging(true);
    CapturedStderr stderrText(scratchFile("url_stderr.txt"));
    krprax::platform::LogCapture capture;

    const std::string address = collector.udcBaseUrl().substr(std::string("https://").size());
    const std::vector<std::string> spellings{
        "https:/u:" + urlPassword + "@" + address,    // used, as "https://u:...@"
        "https:///u:" + urlPassword + "@" + address,  // used the same way
        "HTTPS://u:" + urlPassword + "@" + address,   // used
        "https:u:" + urlPassword + "@" + address,     // read as http://https:u:...@
        "https://u:a/" + urlPassword + "@" + address,
        "https://u:a#" + urlPassword + "@" + address,
        "https://u:a?" + urlPassword + "@" + address,
        "https://u:a@" + urlPassword + "@" + address,
        "https://u:" + urlPassword + "@bad host/udc",
        "https://u:" + urlPassword + "@" + address + "?token=" + urlPassword,
    };
    prax::detail::PRAXServiceImpl service;
    service.start();
    for (std::size_t index = 0; index < spellings.size(); ++index) {
        ::setenv("KR_WS_UDC_OVERRIDE", spellings[index].c_str(), 1);
        const std::string message = "spelling " + std::to_string(index);
        service.sendWarning("secrets:url", message);
        // The post has read the variable once its document is logged.
        requireThat(capture.waitFor("<warningMessage>" + message + "</warningMessage>", 20s), message + " not posted");
    }
    // Posted after all the others, so once it has arrived every spelling has been tried.
    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
    service.sendWarning("secrets:url", "the last post");
    requireThat(collector.waitForEvents(4, 20s), "the three usable spellings and the last post did not arrive");
    service.stop();

    const std::string stderrRecords = stderrText.restore();
    std::size_t shownUrls = 0;
    const std::string text = capture.text();
    for (auto at = text.find("PRAX URL: "); at != std::string::npos; at = text.find("PRAX URL: ", at + 1)) {
        ++shownUrls;
    }
    requireThat(shownUrls == spellings.size() + 1, "not every post logged its URL, so the test proves nothing");
    requireThat(capture.contains("Exception caught: "), "no failure was logged, so the test proves nothing");
    requireNoSecret("a log record", text);
    requireNoSecret("stderr", stderrRecords);
}

TEST(Secrets, NoSpellingOfAPasswordInTheCollectionUrlReachesALog)
{
    EXPECT_IN_FRESH_PROCESS(urlSpellingsLogNoPassword);
}

}  // namespace
