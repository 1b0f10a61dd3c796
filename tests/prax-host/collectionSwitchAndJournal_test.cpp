// SPDX-License-Identifier: MIT
// prax-host asks whether it may collect before it loads anything, and with --journal keeps
// the user's own record of every request, against the collector in this test.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace krprax::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const journalApplicationKey = "journal-application-key-93be";

std::string journalText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CollectionSwitchAndJournal : public ::testing::Test {
protected:
    CollectionSwitchAndJournal() { collector_.writeCaFile(folder_.file("ca.pem")); }

    ProcessResult runHost(const std::vector<std::string>& extra, const std::map<std::string, std::string>& environment)
    {
        std::vector<std::string> arguments{"--collector",          collector_.baseUrl(), "--ca-file",
                                           folder_.file("ca.pem"), "--settings",         folder_.file("settings.xml")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::map<std::string, std::string> variables{{"PRAX_HOST_APPLICATION_KEY", journalApplicationKey}};
        variables.insert(environment.begin(), environment.end());
        return runProcess(PRAX_HOST_PATH, arguments, variables, folder_.path().string(), std::chrono::seconds(60));
    }

    TemporaryFolder folder_;
    collector::Collector collector_;
};

TEST_F(CollectionSwitchAndJournal, DoNotTrackLoadsNothingSendsNothingAndSaysWhyInOneLine)
{
    const ProcessResult result = runHost({"--journal", folder_.file("journal.jsonl")}, {{"DO_NOT_TRACK", "1"}});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "prax-host: collection is off (DO_NOT_TRACK is set): nothing was loaded or sent\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(collector_.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder_.file("settings.xml"))) << "nothing set up either";
    EXPECT_FALSE(std::filesystem::exists(folder_.file("journal.jsonl")));
}

TEST_F(CollectionSwitchAndJournal, TheJournalHoldsEveryStoredBodyByteForByteAndNeverTheKey)
{
    collector_.setConfigResponse(200, "<settings name=\"kavlor\"/>");
    const std::string journal = folder_.file("journal.jsonl");
    const ProcessResult result = runHost({"--journal", journal}, {{"DO_NOT_TRACK", "0"}});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    ASSERT_TRUE(collector_.waitForEvents(4, std::chrono::seconds(10)));

    std::vector<nlohmann::json> entries;
    std::istringstream lines(journalText(journal));
    for (std::string line; std::getline(lines, line);) {
        entries.push_back(nlohmann::json::parse(line));
    }
    const auto requests = collector_.requests();
    ASSERT_EQ(requests.size(), 5u) << "four events and the configuration request";
    ASSERT_EQ(entries.size(), requests.size()) << journalText(journal);
    for (const auto& request : requests) {
        const bool journaled = std::any_of(entries.begin(), entries.end(), [&request](const nlohmann::json& entry) {
            return entry["method"] == request.method && entry["body"].get<std::string>() == request.body &&
                   entry["outcome"] == nlohmann::json{{"status", 200}};
        });
        EXPECT_TRUE(journaled) << request.method << ' ' << request.target;
    }
    EXPECT_THAT(journalText(journal), Not(HasSubstr(journalApplicationKey)));
    EXPECT_EQ(entries.front()["headers"]["x-kr-authentication"], requests.front().headers.at("x-kr-authentication"));
    EXPECT_EQ(std::filesystem::status(journal).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(CollectionSwitchAndJournal, AJournalThatIsALinkIsRefusedBeforeAnythingIsSent)
{
    const std::string target = folder_.write("elsewhere.txt", "");
    ASSERT_EQ(symlink(target.c_str(), folder_.file("journal.jsonl").c_str()), 0);
    const ProcessResult result = runHost({"--journal", folder_.file("journal.jsonl")}, {});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr("is a symbolic link; the journal is never written through one"));
    EXPECT_TRUE(collector_.requests().empty());
    EXPECT_EQ(journalText(target), "");
}

}  // namespace
}  // namespace krprax::test
