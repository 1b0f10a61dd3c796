// SPDX-License-Identifier: MIT
// The HTTP client: the event post and the configuration request, over real HTTPS on loopback
// against the collector, and through a real CONNECT proxy where the selector names one.
#include "PlatformAdapter.hpp"
#include "ScopedEnvironment.hpp"
#include "deadline.hpp"

#include "collector/Collector.hpp"
#include "collector/server/CertificateAuthority.hpp"
#include "support/ConnectProxy.hpp"

#include <krprax/host/http_client.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace krprax::conformance {
namespace {

using foundation::httpclient::HttpStatusError;
using foundation::httpclient::WebServiceClient;
using foundation::httpproxy::Proxy;
using krprax::collector::Fault;
using ::testing::HasSubstr;

// Drives the client from makeWebServiceClient against a collector that serves HTTPS on loopback,
// then compares what the collector received with what the client handed back. The fixture writes
// the collector's CA to a temporary file, names it to the platform and only then builds the
// client; tests that need other trust configure again and build a client of their own. A recording
// selector decides the proxy, and a real CONNECT proxy shows whether a tunnel was used. Faults set
// on the collector produce the failure cases.
const std::string envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<ns2:Events xmlns:ns2=\"com.kavlor.udc.events\"><ns2:Event><sessionKey>s</sessionKey>"
                             "<eventKey>KAVLOR_PRAX_WARNING_DATA</eventKey><eventDate>2017-03-02T09:05:03</eventDate>"
                             "<eventData>&lt;w&gt;x&lt;/w&gt;</eventData></ns2:Event></ns2:Events>";

// Answers what the check scripts (nothing: a direct connection) and records every URL asked.
class RecordingSelector : public foundation::httpproxy::ProxySelector {
public:
    std::vector<Proxy> selectProxies(const foundation::network::IRI& url) override
    {
        // The lock covers the record and the scripted answer, because some tests send their
        // requests from a thread of their own.
        const std::lock_guard lock(mutex_);
        urls_.push_back(url.toAsciiString());
        return answer_;
    }
    void answer(std::vector<Proxy> proxies)
    {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(proxies);
    }
    std::vector<std::u16string> urls() const
    {
        const std::lock_guard lock(mutex_);
        return urls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Proxy> answer_;
    std::vector<std::u16string> urls_;
};

// Widens byte by byte, which is right for ASCII only; the URLs compared here are ASCII.
std::u16string ascii16(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The collector's CA (or other PEM text) in a file of its own for as long as the check runs.
class CaFile {
public:
    explicit CaFile(const collector::Collector& collector) : CaFile(collector.caCertificatePem()) {}
    explicit CaFile(const std::string& pem)
    {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern =
            std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/krprax-kit-ca-XXXXXX";
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) {
            throw std::runtime_error("cannot make a file for the collector's CA");
        }
        ::close(descriptor);
        path_ = pattern;
        std::FILE* file = std::fopen(path_.c_str(), "w");
        if (file == nullptr || std::fputs(pem.c_str(), file) < 0 || std::fclose(file) != 0) {
            throw std::runtime_error("cannot write " + path_);
        }
    }
    ~CaFile() { std::remove(path_.c_str()); }
    CaFile(const CaFile&) = delete;
    CaFile& operator=(const CaFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class HttpClient : public ::testing::Test {
protected:
    std::string eventsUrl() const { return collector.udcBaseUrl() + "/events"; }
    std::string configUrl() const { return collector.praxBaseUrl() + "/kavlor/prax"; }

    WebServiceClient::WebServiceResponse post(const std::string& url)
    {
        WebServiceClient::WebServiceResponse response;
        client->makeWebServiceTransaction(url, headers, envelope, response, 3, 0, "POST");
        return response;
    }
    WebServiceClient::WebServiceResponse post() { return post(eventsUrl()); }

    // The status the handler saw (-1: not called) and the body it read.
    std::pair<int, std::string> get(const WebServiceClient::ParameterMap& parameters = {})
    {
        // Starts at -1, which no server sends, so a handler that was never called is told apart
        // from one that was given a status.
        std::pair<int, std::string> seen{-1, {}};
        client->GET(configUrl(), headers, parameters, [&seen](int status, std::istream& body) {
            // The body is read to its end inside the handler, and only the copy is used after GET
            // returns.
            seen.first = status;
            seen.second.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
        });
        return seen;
    }

    // Members are built in this order: the collector, its CA file, the configuration that names
    // the file, and last the client. Moving the client above `bounds` would build it before the CA
    // is named.
    collector::Collector collector;
    CaFile caFile{collector};
    HttpBounds bounds = platformAdapter().configureHttpClient(caFile.path());
    std::shared_ptr<RecordingSelector> selector = std::make_shared<RecordingSelector>();
    std::shared_ptr<WebServiceClient> client = foundation::httpclient::makeWebServiceClient(selector);
    WebServiceClient::HeaderMap headers{{"Content-Type", "application/xml"},
                                        {"x-kr-udc-application-name", "conformance kit"},
                                        {"x-kr-udc-client-version", "1.0"},
                                        {"Accept-Language", "de-DE"}};
};

TEST_F(HttpClient, APostDeliversBodyAndHeadersAsGiven)
{
    EXPECT_NO_THROW(post());
    ASSERT_TRUE(collector.waitForEvents(1, generousDeadline));
    const auto request = collector.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/udc/service/v1/events");
    EXPECT_EQ(request.body, envelope);
    // The collector keeps header names in lower case, which HTTP allows as they are not case
    // sensitive. A missing header makes at() throw and so fails the test.
    EXPECT_EQ(request.headers.at("content-type"), "application/xml");
    EXPECT_EQ(request.headers.at("x-kr-udc-application-name"), "conformance kit");
    EXPECT_EQ(request.headers.at("x-kr-udc-client-version"), "1.0");
    EXPECT_EQ(request.headers.at("accept-language"), "de-DE");
}

TEST_F(HttpClient, AnErrorStatusAnsweringAPostRaisesAnErrorNamingTheStatus)
{
    for (const int status : {400, 404, 500, 503}) {
        SCOPED_TRACE(status);
        collector.setEventsFault(Fault::Status, status);
        try {
            post();
            // Records the failure without leaving the loop, so the remaining statuses are still
            // tried.
            ADD_FAILURE() << "status " << status << " passed as success";
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(error.status(), status);
            EXPECT_THAT(error.what(), HasSubstr(std::to_string(status)));
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::to_string(status)));
        }
    }
}

TEST_F(HttpClient, ARedirectAnsweringAPostIsNotFollowedAndRaisesAnError)
{
    collector.setEventsFault(Fault::Redirect301);
    EXPECT_ANY_THROW(post());
    // An error alone is not enough, as the client could follow the redirect and fail afterwards.
    // The requests the collector saw settle it.
    for (const auto& request : collector.requests()) {
        EXPECT_EQ(request.path.rfind("/moved", 0), std::string::npos) << "the redirect was followed";
    }
}

TEST_F(HttpClient, AGetHandsEveryStatusAndItsBodyToTheHandler)
{
    for (const int status : {200, 204, 301, 304, 404, 500}) {
        SCOPED_TRACE(status);
        // HTTP allows no body with 204 or 304, so an empty one is expected there; 404, for
        // example, gives "answer 404".
        const std::string body = status == 204 || status == 304 ? "" : "answer " + std::to_string(status);
        collector.setConfigResponse(status, body);
        std::pair<int, std::string> seen;
        try {
            seen = get();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the handler was not given the status: " << error.what();
            // Without this, the untouched pair would add two misleading failures for the same
            // status.
            continue;
        }
        EXPECT_EQ(seen.first, status);
        EXPECT_EQ(seen.second, body);
    }
}

TEST_F(HttpClient, GetParametersArePercentEncodedIntoTheQuery)
{
    // The values hold characters that mean something in a query. Sent as it is, "a b&c=d" would be
    // split at the "&" into two parameters. The second value adds UTF-8 bytes, and the empty one
    // must still arrive under its name.
    const WebServiceClient::ParameterMap parameters{
        {"applicationName", "a b&c=d"}, {"entitlementId", "gr\xc3\xbc\xc3\x9f/?#+%"}, {"installationId", ""}};
    collector.setConfigResponse(200, "");
    ASSERT_NO_THROW(get(parameters));
    ASSERT_TRUE(collector.waitForConfigRequests(1, generousDeadline));
    const auto request = collector.configRequests().at(0);
    EXPECT_EQ(request.path, "/praxws/service/v1/kavlor/prax");
    EXPECT_EQ(request.query, (std::map<std::string, std::string>(parameters.begin(), parameters.end())));
}

TEST_F(HttpClient, TheSelectorIsAskedForEveryRequestWithItsUrl)
{
    collector.setConfigResponse(200, "");
    post();
    get();
    post();
    // Exactly three entries in the order of the requests: a client that asks once and keeps the
    // answer would leave only one.
    EXPECT_EQ(selector->urls(),
              (std::vector<std::u16string>{ascii16(eventsUrl()), ascii16(configUrl()), ascii16(eventsUrl())}));
}

TEST_F(HttpClient, TheProxyTheSelectorNamesCarriesTheRequest)
{
    test::ConnectProxy proxy;
    selector->answer({Proxy(u"127.0.0.1", proxy.port())});
    collector.setConfigResponse(200, "");
    EXPECT_NO_THROW(post());
    EXPECT_NO_THROW(get());
    // One tunnel may carry both.
    const std::string authority = "127.0.0.1:" + std::to_string(collector.port());
    const auto targets = proxy.connectTargets();
    ASSERT_FALSE(targets.empty()) << "the proxy was not used";
    // The number of tunnels is left open, but each must name the collector's host and port, since
    // CONNECT carries an authority and not a URL.
    for (const auto& target : targets) {
        EXPECT_EQ(target, authority);
    }
    // Both requests must also have come out at the far end of the tunnel.
    EXPECT_TRUE(collector.waitForRequests(2, generousDeadline));
}

TEST_F(HttpClient, TheSelectorIsAskedAgainSoAChangedAnswerTakesEffect)
{
    test::ConnectProxy proxy;
    EXPECT_NO_THROW(post());
    selector->answer({Proxy(u"127.0.0.1", proxy.port())});
    EXPECT_NO_THROW(post());
    // The first post went out directly and the second through the proxy. A client that reused the
    // open direct connection would leave no tunnel here.
    EXPECT_EQ(proxy.connectTargets().size(), 1u);
}

TEST_F(HttpClient, AnEmptyAnswerOfTheSelectorMeansADirectConnectionWhateverTheEnvironmentSays)
{
    test::ConnectProxy proxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    WebServiceClient::WebServiceResponse response;
    {
        ScopedEnvironment environment;
        environment.unsetProxyVariables();
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            environment.set(name, proxyUrl);
        }
        const auto direct = foundation::httpclient::makeWebServiceClient(selector);
        EXPECT_NO_THROW(direct->makeWebServiceTransaction(eventsUrl(), headers, envelope, response, 3, 0, "POST"));
    }
    EXPECT_EQ(proxy.acceptedConnections(), 0u);
    EXPECT_TRUE(collector.waitForEvents(1, generousDeadline));
}

// The host's preferences name a proxy for a reason (the network allows no other way out);
// no_proxy is for the system's proxies, which the selector has already consulted.
TEST_F(HttpClient, AProxyTheSelectorNamesIsUsedWhateverNoProxySays)
{
    test::ConnectProxy proxy;
    ScopedEnvironment environment;
    environment.unsetProxyVariables();
    environment.set("no_proxy", "127.0.0.1");
    environment.set("NO_PROXY", "*");
    selector->answer({Proxy(u"127.0.0.1", proxy.port())});
    collector.setConfigResponse(200, "");
    const auto proxied = foundation::httpclient::makeWebServiceClient(selector);
    WebServiceClient::WebServiceResponse response;
    EXPECT_NO_THROW(proxied->makeWebServiceTransaction(eventsUrl(), headers, envelope, response, 3, 0, "POST"));
    EXPECT_NO_THROW(proxied->GET(configUrl(), headers, {}, [](int, std::istream&) {}));
    EXPECT_FALSE(proxy.connectTargets().empty()) << "no_proxy sent the request past the proxy the selector named";
}

// Each on a client of its own, so a tunnel the one opened cannot carry the other.
TEST_F(HttpClient, AGetGoesThroughTheProxyTheSelectorNamesAsAPostDoes)
{
    test::ConnectProxy proxy;
    selector->answer({Proxy(u"127.0.0.1", proxy.port())});
    collector.setConfigResponse(200, "");
    const auto getting = foundation::httpclient::makeWebServiceClient(selector);
    EXPECT_NO_THROW(getting->GET(configUrl(), headers, {}, [](int, std::istream&) {}));
    EXPECT_EQ(proxy.connectTargets().size(), 1u) << "the GET did not go through the proxy";
    const auto posting = foundation::httpclient::makeWebServiceClient(selector);
    WebServiceClient::WebServiceResponse response;
    EXPECT_NO_THROW(posting->makeWebServiceTransaction(eventsUrl(), headers, envelope, response, 3, 0, "POST"));
    EXPECT_EQ(proxy.connectTargets().size(), 2u) << "the POST did not go through the proxy";
    EXPECT_TRUE(collector.waitForRequests(2, generousDeadline));
}

// The proxy is not the service: what the headers carry (the application key among them) is
// for the service alone, inside the tunnel.
TEST_F(HttpClient, NoRequestHeaderAppearsInTheConnectToTheProxy)
{
    test::ConnectProxy proxy;
    selector->answer({Proxy(u"127.0.0.1", proxy.port())});
    collector.setConfigResponse(200, "");
    headers["x-kr-udc-application-key"] = "kit-secret-key";
    EXPECT_NO_THROW(post());
    EXPECT_NO_THROW(get());
    const auto requests = proxy.connectRequests();
    ASSERT_FALSE(requests.empty()) << "the proxy was not used";
    const auto lowerCase = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    for (const std::string& request : requests) {
        EXPECT_THAT(request, ::testing::Not(HasSubstr("kit-secret-key"))) << "the application key reached the proxy";
        for (const auto& header : headers) {
            EXPECT_THAT(lowerCase(request), ::testing::Not(HasSubstr(lowerCase(header.first) + ":")))
                << header.first << " reached the proxy";
        }
    }
}

TEST_F(HttpClient, AHeaderWithAnEmptyValueIsSentWithItsEmptyValue)
{
    headers["x-kr-udc-empty"] = "";
    collector.setConfigResponse(200, "");
    EXPECT_NO_THROW(post());
    EXPECT_NO_THROW(get());
    ASSERT_TRUE(collector.waitForRequests(2, generousDeadline));
    for (const auto& request : collector.requests()) {
        SCOPED_TRACE(request.method);
        const auto header = request.headers.find("x-kr-udc-empty");
        ASSERT_NE(header, request.headers.end()) << "the header with an empty value was left out";
        EXPECT_EQ(header->second, "");
    }
}

// The server may have stored an event it answered too late: sent again, it is stored again.
TEST_F(HttpClient, APostAnsweredLateArrivesOnce)
{
    collector.setEventsFault(Fault::Hold);
    auto posted = std::async(std::launch::async, [client = client, url = eventsUrl(), headers = headers] {
        WebServiceClient::WebServiceResponse response;
        client->makeWebServiceTransaction(url, headers, envelope, response, 3, 3, "POST");
    });
    const bool ended = posted.wait_for(bounds.requestTimeout * 4 + generousDeadline) == std::future_status::ready;
    collector.setEventsFault(Fault::None);
    ASSERT_TRUE(ended) << "a held POST outlived its bound";
    EXPECT_ANY_THROW(posted.get());
    collector.stop();  // every request it read is recorded by now
    EXPECT_EQ(collector.requests().size(), 1u) << "the POST was sent again after the server had it";
}

TEST_F(HttpClient, AServerWhoseCertificateIsNotTrustedIsRefusedBeforeAnythingIsSent)
{
    platformAdapter().configureHttpClient("");  // the system's CA bundle does not know the collector's CA
    // A new client is built after the configuration, as the fixture's own was made while the
    // collector's CA was named.
    const auto untrusting = foundation::httpclient::makeWebServiceClient(selector);
    WebServiceClient::WebServiceResponse response;
    EXPECT_ANY_THROW(untrusting->makeWebServiceTransaction(eventsUrl(), headers, envelope, response, 3, 0, "POST"));
    EXPECT_ANY_THROW(untrusting->GET(configUrl(), headers, {}, [](int, std::istream&) {}));
    // The refusal must come in the TLS handshake: a client that complained only after sending
    // would leave a request here.
    EXPECT_TRUE(collector.requests().empty());
}

TEST_F(HttpClient, AServerWhoseCertificateNamesAnotherHostIsRefused)
{
    // A certificate that names 127.0.0.1 and localhost, served on 127.0.0.2.
    const auto identity = collector::CertificateAuthority::generate("127.0.0.1");
    CaFile certificate(identity.serverCertificatePem()), key(identity.serverKeyPem());
    CaFile elsewhereCa(identity.caCertificatePem());
    collector::CollectorOptions options;
    options.host = "127.0.0.2";
    options.certFile = certificate.path();
    options.keyFile = key.path();
    options.caFile = elsewhereCa.path();
    collector::Collector elsewhere(options);
    platformAdapter().configureHttpClient(elsewhereCa.path());
    const auto verifying = foundation::httpclient::makeWebServiceClient(selector);
    WebServiceClient::WebServiceResponse response;
    EXPECT_ANY_THROW(verifying->makeWebServiceTransaction(elsewhere.udcBaseUrl() + "/events", headers, envelope,
                                                          response, 3, 0, "POST"));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HttpClient, TheCertificateAuthorityTheHostNamesIsHonoured)
{
    // The counterpart of the two refusals: with the right CA and host both kinds of request pass,
    // so a client that refuses each server cannot pass the suite.
    EXPECT_NO_THROW(post());
    collector.setConfigResponse(200, "");
    EXPECT_EQ(get().first, 200);
}

TEST_F(HttpClient, ARequestTheServerNeverAnswersEndsWithAnErrorWithinItsBound)
{
    collector.setEventsFault(Fault::Hold);
    collector.setConfigFault(Fault::Hold);
    // The generous deadline is added to the client's own bound so that a slow machine does not
    // fail the check.
    const auto limit = bounds.requestTimeout + generousDeadline;
    // One after the other: the library uses a client from one thread only.
    auto posted = std::async(std::launch::async, [this] { post(); });
    const bool postEnded = posted.wait_for(limit) == std::future_status::ready;
    std::future<void> got;
    bool getEnded = false;
    // The GET starts only after the POST has ended, so the two never use the client at the same
    // time.
    if (postEnded) {
        got = std::async(std::launch::async, [this] { get(); });
        getEnded = got.wait_for(limit) == std::future_status::ready;
    }
    // The faults are lifted before the assertions. Leaving the test with a request still running
    // would block in the future's destructor, so the collector must let held requests go first.
    collector.setEventsFault(Fault::None);
    collector.setConfigFault(Fault::None);
    ASSERT_TRUE(postEnded) << "a held POST outlived the request bound of " << bounds.requestTimeout.count() << " ms";
    ASSERT_TRUE(getEnded) << "a held GET outlived the request bound of " << bounds.requestTimeout.count() << " ms";
    // get() rethrows the error from the other thread; a request that ended without one fails here.
    EXPECT_ANY_THROW(posted.get());
    EXPECT_ANY_THROW(got.get());
}

TEST_F(HttpClient, AResponseBodyBeyondTheBoundIsNotHandedOver)
{
    // Tests both sides of the limit: a body of exactly the bound must arrive whole, while one byte
    // more may be cut to the bound or refused with an error.
    collector.setConfigResponse(200, std::string(bounds.maxResponseBytes, 'x'));
    EXPECT_EQ(get().second.size(), bounds.maxResponseBytes);
    collector.setConfigResponse(200, std::string(bounds.maxResponseBytes + 1, 'x'));
    try {
        const auto seen = get();
        EXPECT_LE(seen.second.size(), bounds.maxResponseBytes) << "a body beyond the bound was handed over whole";
    } catch (const std::exception&) {
        // Refusing the answer is as good.
    }
}

TEST_F(HttpClient, AFailedConnectionRaisesAnErrorAndTheHandlerIsNotCalled)
{
    collector.setEventsFault(Fault::RefuseConnections);
    EXPECT_ANY_THROW(post());
    bool called = false;
    // The fault is set through the events side, but it refuses connections as such, so the
    // configuration request has to fail too.
    EXPECT_ANY_THROW(client->GET(configUrl(), headers, {}, [&called](int, std::istream&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(HttpClient, AResponseCutShortRaisesAnErrorInsteadOfReachingTheHandler)
{
    collector.setConfigFault(Fault::CloseMidResponse);
    bool called = false;
    // The handler may be called only once the whole response has arrived. A client that streamed
    // the body into it would call it before noticing the cut.
    EXPECT_ANY_THROW(client->GET(configUrl(), headers, {}, [&called](int, std::istream&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(HttpClient, AnErrorStatusIsNotSentTwice)
{
    collector.setEventsFault(Fault::Status, 500);
    WebServiceClient::WebServiceResponse response;
    // The sixth argument is 3 here and 0 in the other tests. Even so, an answered error status
    // must leave a single request at the collector.
    EXPECT_ANY_THROW(client->makeWebServiceTransaction(eventsUrl(), headers, envelope, response, 3, 3, "POST"));
    EXPECT_EQ(collector.requests().size(), 1u);
}

}  // namespace
}  // namespace krprax::conformance
