// SPDX-License-Identifier: MIT
// The minimal host of docs/embedding.md (examples/minimalHost.cpp), built against the installed
// prefix, plays its session against the collector running in this test: everything it sends
// arrives, complete, under the application's own name, key, settings and product facts.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"
#include "collector/records/secretHeaders.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace krprax::test {
namespace {

namespace pt = boost::property_tree;
using collector::Collector;
using collector::ReceivedEvent;

class InstalledExample : public ::testing::TestWithParam<const char*> {};

TEST_P(InstalledExample, SessionArrivesComplete)
{
    TemporaryFolder folder;
    Collector collector;
    collector.writeCaFile(folder.file("ca.pem"));

    const std::string key = "team-application-key-8c1f";
    const ProcessResult result = runProcess(std::string(WORK_DIR) + "/" + GetParam() + "/minimal-host",
                                            {collector.baseUrl(), folder.file("ca.pem")},
                                            {{"KRPRAX_LOG_LEVELS", "*=16"}, {"MINIMAL_HOST_APPLICATION_KEY", key}},
                                            folder.path().string(), std::chrono::seconds(60));

    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("/krprax/libkrprax_impl.so, version 1.0.0.0"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("minimal-host: event posts: 4 accepted, 0 failed, 0 still in flight at stop\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(collector.waitForEvents(4, std::chrono::seconds(10))) << result.out << result.err;

    const std::vector<ReceivedEvent> events = collector.events();
    EXPECT_EQ(events[0].eventKey, "KAVLOR_PRAX_STARTUP_DATA");
    EXPECT_EQ(events[1].eventKey, "KAVLOR_PRAX_WARNING_DATA");
    EXPECT_EQ(events[2].eventKey, "KAVLOR_PRAX_UNHANDLED_ERROR_DATA");
    EXPECT_EQ(events[3].eventKey, "KAVLOR_PRAX_SHUTDOWN_DATA");

    // The timings were sent before the session start, so it reports them.
    std::vector<std::string> timings;
    const pt::ptree none;
    for (const auto& [name, event] : events[0].payload.get_child("kavlorPRAXStartupData.startupTiming", none)) {
        timings.push_back(event.data() + " depth " + event.get<std::string>("<xmlattr>.depth"));
    }
    EXPECT_EQ(timings,
              (std::vector<std::string>{"minimal-host startup depth 0", "minimal-host load settings depth 1"}));
    // Raised through the platform's notifications, they reached the registered service.
    EXPECT_EQ(events[1].payload.get<std::string>("kavlorPRAXWarning.warningId", ""), "minimalHost:lowDisk");
    EXPECT_EQ(events[1].payload.get<std::string>("kavlorPRAXWarning.warningMessage", ""), "less than 1 GB free");
    EXPECT_EQ(events[2].payload.get<std::string>("kavlorPRAXUnhandledError.errorId", ""), "minimalHost:badInput");
    EXPECT_EQ(events[2].payload.get<std::string>("kavlorPRAXUnhandledError.functionName", ""), "readInput");
    EXPECT_EQ(events[3].payload.get<std::string>("kavlorPRAXShutdownData.totalUniqueFunctionsCalled", ""), "1");
    for (const ReceivedEvent& event : events) {
        EXPECT_EQ(event.sessionKey, events[0].sessionKey);
        EXPECT_EQ(event.request.headers.at("x-kr-udc-application-name"), "minimal-host");
        EXPECT_EQ(event.request.headers.at("x-kr-authentication"), collector::secretFingerprint(key));
        EXPECT_EQ(event.request.headers.at("x-kr-udc-application-version"), "R2026b");
    }
    // The facts it set and the installation's identifier its settings keep.
    const pt::ptree& start = events[0].payload.get_child("kavlorPRAXStartupData");
    EXPECT_EQ(start.get<std::string>("installationId", ""), "minimal-host-installation-1");
    EXPECT_EQ(start.get<std::string>("licenseNumber", ""), "MH-0000001");
    EXPECT_EQ(start.get<std::string>("entitlementId", ""), "minimal-host-entitlement");
    EXPECT_EQ(start.get<std::string>("kavlorVersion", ""), "1.0.0");
    EXPECT_EQ(events[3].payload.get<std::string>("kavlorPRAXShutdownData.installationId", ""),
              "minimal-host-installation-1");
    EXPECT_TRUE(std::filesystem::exists(folder.file("minimal-host-settings.xml")));
}

TEST_P(InstalledExample, DoNotTrackLoadsNothingAndSendsNothing)
{
    TemporaryFolder folder;
    Collector collector;
    collector.writeCaFile(folder.file("ca.pem"));
    const ProcessResult result = runProcess(std::string(WORK_DIR) + "/" + GetParam() + "/minimal-host",
                                            {collector.baseUrl(), folder.file("ca.pem")}, {{"DO_NOT_TRACK", "1"}},
                                            folder.path().string(), std::chrono::seconds(60));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "minimal-host: collection is off (DO_NOT_TRACK is set): nothing was loaded or sent\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(collector.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.file("minimal-host-settings.xml")));
}

// One build found the package with find_package(krprax), the other with pkg-config.
INSTANTIATE_TEST_SUITE_P(Builds, InstalledExample, ::testing::Values("find_package", "pkg_config"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace krprax::test
