// SPDX-License-Identifier: MIT
// The request journal: one JSON line per request, in a file private to the user, that
// holds the body as the collector received it and never a key; never written through a
// link, and within its bound.
#include "HttpsClientTest.hpp"
#include "support/ConnectProxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace krprax::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string fileText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Json> journalEntries(const std::string& file)
{
    std::vector<Json> entries;
    std::istringstream lines(fileText(file));
    for (std::string line; std::getline(lines, line);) {
        entries.push_back(Json::parse(line));
    }
    return entries;
}

class RequestJournal : public HttpsClientTest {
protected:
    RequestJournal()
    {
        platform::FrontEndAnswers answers = previousFrontEnd_;
        answers.applicationKey = secretKey;
        platform::setFrontEnd(answers);
        options.journalFile = journal_;
        applyOptions();
    }
    ~RequestJournal() override
    {
        platform::setFrontEnd(previousFrontEnd_);
        for (const std::string& file : {journal_, journal_ + ".1", journal_ + ".target"}) {
            std::remove(file.c_str());
        }
    }

    const std::string journal_ = scratchFile("krprax-journal");

private:
    platform::FrontEndAnswers previousFrontEnd_ = platform::frontEnd();
};

TEST_F(RequestJournal, EachRequestIsALineWithWhatWasSentAndHowItEnded)
{
    const std::string clientKey = "client-key-77d2-never-journaled";
    const std::string body = minimalEnvelope + "<!-- Grüße \"quoted\"\n -->";
    EXPECT_EQ(post(body).status, 200);
    collector.setConfigResponse(200, "<settings/>");
    headers["x-kr-authentication"] = clientKey;
    EXPECT_EQ(get({{"installationId", "id 1&2"}}).first, 200);
    headers["x-kr-authentication"] = secretKey;
    collector.setEventsFault(krprax::collector::Fault::Status, 503);
    EXPECT_THROW(post(), foundation::httpclient::HttpStatusError);
    const std::string withUser = "https://someone:hunter2@" + collectorAuthority() + "/udc/service/v1/events";
    WebServiceClient::WebServiceResponse response;
    collector.setEventsFault(krprax::collector::Fault::RefuseConnections);
    EXPECT_ANY_THROW(client->makeWebServiceTransaction(withUser, headers, body, response, 3, 0, "POST"));

    ASSERT_TRUE(collector.waitForEvents(1, 5s));
    const std::vector<Json> entries = journalEntries(journal_);
    ASSERT_EQ(entries.size(), 4u) << fileText(journal_);
    EXPECT_EQ(entries[0]["method"], "POST");
    EXPECT_EQ(entries[0]["url"], eventsUrl());
    EXPECT_EQ(entries[0]["body"].get<std::string>(), collector.requests().at(0).body) << "byte for byte";
    EXPECT_EQ(entries[0]["headers"]["x-kr-authentication"], krprax::collector::secretFingerprint(secretKey))
        << "as the collector stores it";
    EXPECT_EQ(entries[0]["headers"]["Content-Type"], "application/xml");
    EXPECT_EQ(entries[0]["outcome"], (Json{{"status", 200}}));
    EXPECT_THAT(entries[0]["time"].get<std::string>(), ::testing::MatchesRegex("20[0-9-]+T[0-9:]+\\.[0-9]{3}Z"));

    EXPECT_EQ(entries[1]["method"], "GET");
    EXPECT_EQ(entries[1]["url"], configUrl() + "?installationId=id%201%262") << "the query is what was sent";
    EXPECT_EQ(entries[1]["headers"]["x-kr-authentication"], "********") << "the client key is not the application's";
    EXPECT_EQ(entries[1]["body"], "");
    EXPECT_EQ(entries[2]["outcome"], (Json{{"status", 503}}));
    EXPECT_EQ(entries[3]["url"], eventsUrl()) << "without user information";
    EXPECT_THAT(entries[3]["outcome"]["failure"].get<std::string>(), HasSubstr("failed"));

    const std::string text = fileText(journal_);
    for (const std::string& secret : {secretKey, clientKey, std::string("hunter2")}) {
        EXPECT_THAT(text, Not(HasSubstr(secret)));
    }
    struct stat status {};
    ASSERT_EQ(stat(journal_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(RequestJournal, NeverHoldsTheProxysCredentials)
{
    ConnectProxy proxy;
    selector->script({{foundation::httpproxy::Proxy(u"someone:proxy-pass-31@127.0.0.1", proxy.port())}});
    EXPECT_EQ(post().status, 200);
    ASSERT_EQ(proxy.connectTargets().size(), 1u) << "sent through the proxy";
    const std::string text = fileText(journal_);
    EXPECT_THAT(text, HasSubstr(eventsUrl()));
    EXPECT_THAT(text, Not(HasSubstr("proxy-pass-31")));
    EXPECT_THAT(text, Not(HasSubstr(secretKey)));
}

TEST_F(RequestJournal, ABodyThatIsNotUtf8IsKeptAsBase64)
{
    EXPECT_ANY_THROW(post(std::string("\xff\xfe<a/>", 6)));
    const std::vector<Json> entries = journalEntries(journal_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].count("body"), 0u);
    EXPECT_EQ(entries[0]["bodyBase64"], "//48YS8+");
}

TEST_F(RequestJournal, ALinkIsNeverWrittenThroughAndTheRequestStillGoes)
{
    const std::string target = journal_ + ".target";
    std::ofstream(target).put('\n');
    ASSERT_EQ(symlink(target.c_str(), journal_.c_str()), 0);
    platform::LogCapture log;

    EXPECT_EQ(post().status, 200);
    EXPECT_EQ(fileText(target), "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(journal_));
    EXPECT_EQ(log.count("request journal " + journal_ + " not written: it is a symbolic link"), 1u) << log.text();
    EXPECT_EQ(post().status, 200);
    EXPECT_EQ(log.count("request journal "), 1u) << "said once per file";
}

TEST_F(RequestJournal, StaysWithinItsBoundRenamingTheFullFileToFile1)
{
    options.journalMaxBytes = 4096;
    applyOptions();
    constexpr int posts = 20;
    for (int i = 0; i < posts; ++i) {
        EXPECT_EQ(post(minimalEnvelope + "<!-- " + std::to_string(i) + " -->").status, 200);
    }
    const std::vector<Json> current = journalEntries(journal_);
    const std::vector<Json> previous = journalEntries(journal_ + ".1");
    EXPECT_LE(std::filesystem::file_size(journal_), 4096u);
    EXPECT_LE(std::filesystem::file_size(journal_ + ".1"), 4096u);
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    // The newest entries, in order, across the two files.
    std::vector<Json> all = previous;
    all.insert(all.end(), current.begin(), current.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_THAT(all[i]["body"].get<std::string>(),
                    HasSubstr("<!-- " + std::to_string(posts - all.size() + i) + " -->"));
    }

    // An entry larger than the bound by itself is written without its body.
    EXPECT_EQ(post(minimalEnvelope + std::string(8192, ' ')).status, 200);
    const Json last = journalEntries(journal_).back();
    EXPECT_EQ(last.count("body"), 0u);
    EXPECT_THAT(last["bodyLeftOut"].get<std::string>(), HasSubstr("more than the journal's bound of 4096 bytes"));
    EXPECT_LE(std::filesystem::file_size(journal_), 4096u);
}

}  // namespace
}  // namespace krprax::test
