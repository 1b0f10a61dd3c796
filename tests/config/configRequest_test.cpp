// SPDX-License-Identifier: MIT
// The configuration request as the service receives it over HTTPS, and its answer written
// into the settings; the client key comes from its deployment file.
#include "ConfigFixture.hpp"

#include "collector/Collector.hpp"
#include "collector/records/secretHeaders.hpp"
#include "config/PRAXConfigService.hpp"
#include "krprax_build_config.hpp"
#include "proxy/ProxyProviderPtrAdapter.hpp"
#include "proxy/makeProxyProvider.hpp"
#include "support/ConnectProxy.hpp"
#include "support/clearProxyEnvironment.hpp"
#include "support/scratchFile.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <unistd.h>

namespace krprax::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::Pair;

using Adapter = foundation::httpclient::detail::ProxyProviderPtrAdapter<std::shared_ptr<webproxy::ProxyProvider>>;

class ConfigRequest : public ConfigFixture {
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        krprax::test::clearProxyEnvironment();
        krprax::platform::clearPreferences();
        caFile = krprax::test::scratchFile("config_ca");
        collector.writeCaFile(caFile);
        krprax::platform::HttpClientOptions options;
        options.caFile = caFile;
        options.connectTimeout = 5000ms;
        options.requestTimeout = 10000ms;
        krprax::platform::setHttpClientOptions(options);
        ::setenv("KR_WS_PRAX_OVERRIDE", collector.praxBaseUrl().c_str(), 1);
        setString("kavlor.prax", "installationId", "inst-42");
    }

    void TearDown() override
    {
        // The file is removed before the base class takes down its own part.
        std::remove(caFile.c_str());
        ConfigFixture::TearDown();
    }

    // One due update through the platform's HTTPS client and the system's proxy selection.
    collector::ReceivedRequest update()
    {
        // The client and its proxy provider are made anew for each call, so a test sets its
        // environment variables before calling update().
        const auto client =
            foundation::httpclient::makeWebServiceClient(std::make_shared<Adapter>(makeProxyProvider()));
        // Counting first makes the wait look for one more request than before, so an earlier one
        // cannot satisfy it.
        const std::size_t before = collector.configRequests().size();
        PRAXConfigService(client).updatePRAXConfig();
        // This has to be an EXPECT: ASSERT returns without a value, which does not compile in a
        // function that returns a request.
        EXPECT_TRUE(collector.waitForConfigRequests(before + 1, 5s)) << capture.text();
        const auto requests = collector.configRequests();
        // If nothing arrived, an empty request is returned, since back() on an empty vector is
        // undefined. The caller's own checks then fail on the missing fields.
        return requests.empty() ? collector::ReceivedRequest{} : requests.back();
    }

    collector::Collector collector;
    std::string caFile;
};

TEST_F(ConfigRequest, CarriesTheFourHeadersAndTheSixParameters)
{
    const collector::ReceivedRequest request = update();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/praxws/service/v1/kavlor/prax");
    // The collector reports a fingerprint in place of the key, so the expected key is put through
    // the same function before the comparison.
    EXPECT_THAT(request.headers, Contains(Pair("x-kr-authentication", collector::secretFingerprint(clientKey))));
    EXPECT_THAT(request.headers, Contains(Pair("x-kr-udc-client-version", "1.0")));
    EXPECT_THAT(request.headers, Contains(Pair("content-type", "application/xml")));
    EXPECT_THAT(request.headers, Contains(Pair("accept-language", "en-US")));
    const std::map<std::string, std::string> expected{
        {"entitlementId", "entitlement-7"}, {"settingsGroup", "config_tests"},   {"installationId", "inst-42"},
        {"machineHash", "machine-hash-1"},  {"applicationName", "config-tests"}, {"applicationVersion", "R2017b"},
    };
    // The parameters are compared as a whole, so a seventh one would fail the test. The headers
    // are only searched, because an HTTP client may add some of its own.
    EXPECT_EQ(request.query, expected);
}

TEST_F(ConfigRequest, SendsEmptyValuesToo)
{
    // The answers are copied, changed and set back, so the fields that are not cleared keep the
    // fixture's values.
    krprax::platform::FrontEndAnswers answers = krprax::platform::frontEnd();
    answers.settingsGroup.clear();
    answers.applicationName.clear();
    krprax::platform::setFrontEnd(answers);
    krprax::platform::ProductFacts facts = krprax::platform::productFacts();
    facts.entitlementId.clear();
    krprax::platform::setProductFacts(facts);
    krprax::platform::setStandaloneMode(true);  // no installation, so no installation identifier
    writeKeyFile("");

    const collector::ReceivedRequest request = update();
    for (const char* name : {"entitlementId", "settingsGroup", "installationId", "applicationName"}) {
        // An empty value must still be sent as a parameter: one left out of the query would not
        // match this pair.
        EXPECT_THAT(request.query, Contains(Pair(name, ""))) << name;
    }
    EXPECT_THAT(request.headers, Contains(Pair("x-kr-authentication", "")));
}

TEST_F(ConfigRequest, TakesTheOverrideVerbatim)
{
    // The collector serves its own path only: this request is answered 404, and recorded.
    ::setenv("KR_WS_PRAX_OVERRIDE", (collector.praxBaseUrl() + "/").c_str(), 1);
    const auto client = foundation::httpclient::makeWebServiceClient(std::make_shared<Adapter>(makeProxyProvider()));
    PRAXConfigService(client).updatePRAXConfig();
    ASSERT_TRUE(collector.waitForRequests(1, 5s)) << capture.text();
    EXPECT_EQ(collector.requests().back().path, "/praxws/service/v1//kavlor/prax");
    EXPECT_EQ(collector.refusedRequests(), 1u);
}

TEST_F(ConfigRequest, WithoutOverrideUsesTheBuiltInAddress)
{
    ::unsetenv("KR_WS_PRAX_OVERRIDE");
    // The recording client keeps the URL without contacting the built-in address.
    const auto client = std::make_shared<RecordingConfigClient>();
    PRAXConfigService(client).updatePRAXConfig();
    ASSERT_EQ(client->gets.size(), 1u);
    EXPECT_EQ(client->gets[0].url, std::string(krprax::build::praxBaseUrl) + "/kavlor/prax");
}

TEST_F(ConfigRequest, WritesTheAnswerAndGoesThroughTheConfiguredProxy)
{
    ConnectProxy proxy;
    ::setenv("KR_PROXY_HOST", "127.0.0.1", 1);
    ::setenv("KR_PROXY_PORT", std::to_string(proxy.port()).c_str(), 1);
    collector.setConfigResponse(200, "<settings name=\"kavlor\"><settings name=\"prax\">"
                                     "<key name=\"limit\" type=\"uint32\"><value>77</value></key>"
                                     "</settings></settings>");
    update();
    // The proxy is asked to CONNECT to the collector's own host and port, which shows that the
    // request went through the tunnel instead of directly.
    EXPECT_THAT(proxy.connectTargets(), Contains("127.0.0.1:" + std::to_string(collector.port())));
    EXPECT_EQ(root()->getNode("kavlor.prax")->get<std::uint32_t>("limit", "user"), 77u) << capture.text();
}

TEST_F(ConfigRequest, AnUnreachableServiceIsLoggedAndAbsorbed)
{
    // update() cannot be used here, as it expects a request to arrive, and none will when
    // connections are refused.
    collector.setConfigFault(collector::Fault::RefuseConnections);
    const auto client = foundation::httpclient::makeWebServiceClient(std::make_shared<Adapter>(makeProxyProvider()));
    EXPECT_NO_THROW(PRAXConfigService(client).updatePRAXConfig());
    EXPECT_TRUE(capture.contains("Unexpected exception getting prax config: ")) << capture.text();
}

// The key problems are reported once per process; each case runs in its own process.
TEST_F(ConfigRequest, AMissingKeyIsSentEmptyAndReportedOnce)
{
    // The path is made from the fixture's key file with a suffix added, and the variable is
    // changed before the first update reads it.
    const std::string missing = keyFile + ".absent";
    ::setenv("KR_WS_PRAX_CLIENT_KEY_FILE", missing.c_str(), 1);
    const auto client = std::make_shared<RecordingConfigClient>();
    PRAXConfigService(client).updatePRAXConfig();
    PRAXConfigService(client).updatePRAXConfig();
    ASSERT_EQ(client->gets.size(), 2u);
    // The second request is the one checked: the problem is no longer reported by then, but the
    // header must still be present and empty.
    EXPECT_EQ(client->gets[1].headers.at("x-kr-authentication"), "");
    EXPECT_EQ(capture.count("configuration client key not found in " + missing), 1u);
}

// Once per problem, not once per process: another problem shows, and so does one that
// comes back after a good key.
TEST_F(ConfigRequest, AKeyProblemIsReportedAgainOnceItChangedOrCameBack)
{
    const std::string missing = keyFile + ".absent";
    const std::string notFound = "configuration client key not found in " + missing;
    const std::string notAGuid = "configuration client key in " + keyFile + " is not in GUID form";
    struct Step {
        const char* what;
        const std::string& file;
        const char* key;                 // written to keyFile first when given
        std::size_t notFound, notAGuid;  // reports so far
    } steps[] = {
        {"missing", missing, nullptr, 1, 0},
        {"missing again", missing, nullptr, 1, 0},
        {"no GUID", keyFile, "not-a-guid", 1, 1},
        {"missing after the other problem", missing, nullptr, 2, 1},
        {"missing again", missing, nullptr, 2, 1},
        {"a good key", keyFile, clientKey, 2, 1},
        {"missing after a good key", missing, nullptr, 3, 1},
    };
    const auto client = std::make_shared<RecordingConfigClient>();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.key != nullptr)
            writeKeyFile(step.key);
        ::setenv("KR_WS_PRAX_CLIENT_KEY_FILE", step.file.c_str(), 1);
        PRAXConfigService(client).updatePRAXConfig();
        EXPECT_EQ(capture.count(notFound), step.notFound) << capture.text();
        EXPECT_EQ(capture.count(notAGuid), step.notAGuid) << capture.text();
    }
}

TEST_F(ConfigRequest, AKeyThatIsNoGuidIsNotSentNorLogged)
{
    const std::string secret = "hunter2-not-a-guid-but-secret";
    writeKeyFile(secret);
    const auto client = std::make_shared<RecordingConfigClient>();
    PRAXConfigService(client).updatePRAXConfig();
    ASSERT_EQ(client->gets.size(), 1u);
    // The request is still made with an empty header, so a malformed key does not stop the update.
    EXPECT_EQ(client->gets[0].headers.at("x-kr-authentication"), "");
    // The message names the file but not what it contains, which the next check confirms.
    EXPECT_TRUE(capture.contains("configuration client key in " + keyFile + " is not in GUID form"));
    EXPECT_FALSE(capture.contains(secret));
}

TEST_F(ConfigRequest, TheKeyFileIsTrimmedAndNeverLogged)
{
    writeKeyFile(std::string("\n  ") + clientKey + " \r\n");
    // Setting every bit of the masks turns on all log levels, so the key must be absent even from
    // the most detailed output.
    krprax::platform::setAllLoggerMasks(~0u);
    // The fingerprint of the bare key matches only if the line breaks and blanks around it in the
    // file were removed before sending.
    EXPECT_THAT(update().headers, Contains(Pair("x-kr-authentication", collector::secretFingerprint(clientKey))));
    EXPECT_FALSE(capture.contains(clientKey));
}

}  // namespace
}  // namespace krprax::test
