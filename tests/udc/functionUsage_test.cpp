// SPDX-License-Identifier: MIT
#include "support/CollectionServiceFixture.hpp"

#include "whitelist/FunctionMatcher.hpp"

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <fstream>
#include <set>
#include <vector>

namespace {

using krprax::test::CollectionServiceFixture;

// Checks how the paths noticed during a session turn into a count and a list of names in the
// shutdown document. Tests feed paths in through one helper; the other stops the session and reads
// both results from the post that follows, so the service is judged by what it sends. The count
// takes in paths the whitelist does not match, while a name appears only for a match made after
// slashes, dot segments and the install folder have been dealt with. The whitelist text is in
// place before the service is made.
class FunctionUsage : public CollectionServiceFixture {
protected:
    void SetUp() override
    {
        CollectionServiceFixture::SetUp();
        useWhitelistText("toolbox/*.m\n/srv/shared/*.m\n");
        service = makeService();
    }

    void notice(const std::string& path) { service->logFunctionUsage({"s", path}); }

    // What the next session stop reports: the count and the named functions.
    std::pair<std::string, std::set<std::string>> reported()
    {
        service->logSessionStop({});
        // The stop has just posted, so the last post is the shutdown document. The subtree is
        // copied into a local, which keeps the later reads valid whatever payload() returns.
        const auto stop = client->posts.back().payload().get_child("kavlorPRAXShutdownData");
        std::set<std::string> names;
        // A stop without this element yields an empty set, which is how "counted but not named"
        // shows in the comparisons.
        if (const auto usage = stop.get_child_optional("functionUsage")) {
            for (const auto& function : *usage) {
                names.insert(function.second.data());
            }
        }
        return {stop.get<std::string>("totalUniqueFunctionsCalled"), names};
    }

    std::unique_ptr<prax::detail::UsageDataCollectionServiceImpl> service;
};

TEST_F(FunctionUsage, SlashFormsAndRepeatsCountOnceAndNameOnce)
{
    // Five rounds of three spellings are 15 notices, yet they resolve to one path, so the count is
    // 1.
    for (int i = 0; i < 5; ++i) {
        notice("/opt/kavlor/toolbox/plot.m");
        notice("\\opt\\kavlor\\toolbox\\plot.m");
        notice("/opt/kavlor\\toolbox/plot.m");
    }
    EXPECT_EQ(reported(), (std::pair<std::string, std::set<std::string>>{"1", {"toolbox/plot.m"}}));
}

TEST_F(FunctionUsage, PrefixIsStrippedOnlyWithItsTrailingSlash)
{
    notice("/opt/kavlor");
    // Begins with the letters of the install folder but not with the folder and a slash. Taking
    // off the bare letters would leave toolbox/plot.m, which the whitelist would name.
    notice("/opt/kavlortoolbox/plot.m");
    notice("/home/user/toolbox/plot.m");
    notice("/srv/shared/tool.m");
    // The empty path counts too: five notices, five counted, and only the one under /srv/shared is
    // named.
    notice("");
    EXPECT_EQ(reported(), (std::pair<std::string, std::set<std::string>>{"5", {"/srv/shared/tool.m"}}));
}

// "." and ".." are resolved before the install folder is taken off and the path matched: a
// path climbing out of the install folder is counted, never named as if it lay inside.
TEST_F(FunctionUsage, DotSegmentsAreResolvedBeforeTheMatch)
{
    // In the first path four ".." undo opt, kavlor, toolbox and stats, which leaves
    // /home/demo/private/secret.m, outside the folder. A ".." above the root is dropped, so
    // "/../../opt/kavlor/toolbox/d.m" still becomes toolbox/d.m. The last one climbs to the root
    // and comes down in /srv/shared, where the absolute pattern matches it.
    const char* paths[] = {
        "/opt/kavlor/toolbox/stats/../../../../home/demo/private/secret.m",
        "/opt/kavlor/../kavlor2/toolbox/x.m",
        "toolbox/../../../etc/x.m",
        "/opt/kavlor/./toolbox/a.m",
        "/opt/kavlor/other/../toolbox/b.m",
        "/opt/kavlor//toolbox/c.m",
        "/../../opt/kavlor/toolbox/d.m",
        "\\opt\\kavlor\\toolbox\\..\\..\\..\\srv\\shared\\e.m",
    };
    for (const char* path : paths) {
        notice(path);
    }
    EXPECT_EQ(reported(), (std::pair<std::string, std::set<std::string>>{
                              "8", {"toolbox/a.m", "toolbox/b.m", "toolbox/c.m", "toolbox/d.m", "/srv/shared/e.m"}}));
}

// The install folder is resolved like the paths it is compared with. What resolving turns
// into the folder itself, or into nothing, is counted but names no function; what the host
// sent so is matched as given: the folder without its slash whole, the folder and its slash
// as "", and "" and "." as they are. A "*" pattern shows the name each path is given.
TEST_F(FunctionUsage, InstallFolderIsResolvedLikeThePaths)
{
    std::ofstream(whitelistFile) << "*\n";
    struct Row {
        std::u16string installFolder;
        std::string path;
        std::set<std::string> named;
    };
    const std::vector<Row> rows{
        {u"/opt/x/../app", "/opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
        {u"/opt//app", "/opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
        {u"/opt/./app", "/opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
        {u"/opt/app/toolbox/..", "/opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
        {u"/opt/app/", "/opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
        {u"\\opt\\app", "/opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
        // Resolved into the folder or into nothing.
        {u"/opt/app", "/opt/app/toolbox/..", {}},
        {u"/opt/app", "/opt/app/.", {}},
        {u"/opt/app", "/opt//app", {}},
        {u"/opt/app", "/opt/app//", {}},
        {u"/opt/app", "toolbox/..", {}},
        {u"/opt/app", "./", {}},
        {u"/opt/app", "/opt/app/toolbox/../..", {"/opt/"}},
        // Sent so by the host.
        {u"/opt/app", "/opt/app", {"/opt/app"}},
        {u"/opt/x/../app", "/opt/app", {"/opt/app"}},
        {u"/opt/app", "\\opt\\app", {"/opt/app"}},
        {u"/opt/app", "/opt/app/", {""}},
        {u"/opt/app", "", {""}},
        {u"/opt/app", ".", {"."}},
        {u"\\\\server\\share\\app", "\\\\server\\share\\app\\toolbox\\plot.m", {"toolbox/plot.m"}},
        {u"/opt/app", "\\\\server\\share\\x.m", {"//server/share/x.m"}},
        {u"/opt/app", "//server/share/../x.m", {"//server/x.m"}},
        {u"/opt/app", "///opt/app/toolbox/plot.m", {"toolbox/plot.m"}},
    };
    for (const Row& row : rows) {
        krprax::platform::setInstallPath(row.installFolder);
        service = makeService();
        notice(row.path);
        EXPECT_EQ(reported(), (std::pair<std::string, std::set<std::string>>{"1", row.named}))
            << std::string(row.installFolder.begin(), row.installFolder.end()) << " '" << row.path << "'";
    }
}

TEST_F(FunctionUsage, OverlongPathsAreCountedNotMatched)
{
    const std::string overBound = "toolbox/" + std::string(prax::FunctionMatcher::maxMatchedPathLength, 'a') + ".m";
    notice("/opt/kavlor/" + overBound);
    notice("/opt/kavlor/toolbox/" + std::string(1 << 20, 'b') + ".m");
    notice("/opt/kavlor/toolbox/ok.m");
    EXPECT_EQ(reported(), (std::pair<std::string, std::set<std::string>>{"3", {"toolbox/ok.m"}}));
}

TEST_F(FunctionUsage, TracesCheckedAndMatchedPaths)
{
    krprax::platform::LogCapture capture;
    krprax::platform::setLoggerMask("prax_function", 1);
    notice("C:\\elsewhere\\x.m");
    notice("/opt/kavlor/toolbox/plot.m");

    std::vector<std::string> messages;
    for (const auto& record : capture.records()) {
        // The capture may also hold records of other loggers; only this one's order and wording
        // are compared.
        if (record.logger == "prax_function") {
            EXPECT_EQ(record.level, 1u);
            messages.push_back(record.message);
        }
    }
    // The path is traced with its slashes turned and the install folder gone. The first one
    // matches nothing, so it leaves a "checked" record without a "matched" one.
    EXPECT_EQ(messages, (std::vector<std::string>{"checked: C:/elsewhere/x.m", "checked: toolbox/plot.m",
                                                  "matched: toolbox/plot.m"}));
}

}  // namespace
