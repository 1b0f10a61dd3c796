// SPDX-License-Identifier: MIT
// The main job, scripts/demo.sh, run on the programs this build made: it shows all that
// its two sessions sent.
#include "support/runProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace krprax::collector::test {
namespace {

TEST(DemoScript, ShowsEveryEventBothSessionsSentTheWhitelistedFunctionsAndBothStops)
{
    const std::string build = std::filesystem::path(PRAX_COLLECTOR_PATH).parent_path().parent_path().string();
    const auto result = krprax::test::runProcess("/bin/bash", {KRPRAX_SOURCE_DIR "/scripts/demo.sh", "--built", build},
                                                 {}, {}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string& out = result.out;
    EXPECT_NE(out.find("== received: events 8, configuration requests 1, refused requests 0"), std::string::npos)
        << out;
    EXPECT_NE(out.find("prax-collector stopping after 8 events, 1 configuration requests"), std::string::npos) << out;
    // Without --watch the work folder is removed at the end: the closing line sends no one there.
    const std::string closing = out.substr(out.rfind("== received: "));
    EXPECT_EQ(closing.find("prax-demo."), std::string::npos) << closing;
    // The second session's stop, the last one printed, names what the first one's
    // configuration whitelisted.
    const auto lastStop = out.rfind("event key:   KAVLOR_PRAX_SHUTDOWN_DATA");
    ASSERT_NE(lastStop, std::string::npos) << out;
    const std::string stop = out.substr(lastStop, out.find("</kavlorPRAXShutdownData>", lastStop) - lastStop);
    EXPECT_NE(stop.find("<function>toolbox/stats/mean.m</function>"), std::string::npos) << stop;
    EXPECT_NE(out.find("\n== web view of what it receives: https://127.0.0.1:"), std::string::npos);
    EXPECT_TRUE(std::regex_search(out, std::regex("\\?token=[0-9a-f]{32}\n"))) << "the address carries its secret";
    EXPECT_TRUE(std::regex_search(
        out, std::regex("\nstarted +stopped +started without a stop +installations +machines\n[- ]+\n +2 +2 +0 ")))
        << out;
}

}  // namespace
}  // namespace krprax::collector::test
