// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP (a closed terminal) mid-session end prax-host as quitting
// would: the session is stopped, the service stopped, the settings saved and the summary
// printed, and the exit status is 128 plus the signal's number.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace krprax::test {
namespace {

using namespace std::chrono_literals;

std::string signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsTheSessionSavesTheSettingsAndExitsWith128PlusTheSignal)
{
    const int signal = GetParam();
    TemporaryFolder folder;
    collector::Collector collector;
    collector.writeCaFile(folder.file("ca.pem"));
    // The session start's post is held: the signal comes while the session's events are in flight.
    collector.setEventsFault(collector::Fault::Hold);

    bool signalled = false;
    const ProcessResult result = runProcess(PRAX_HOST_PATH,
                                            {"--collector", collector.baseUrl(), "--ca-file", folder.file("ca.pem"),
                                             "--settings", folder.file("settings.xml"), "--log", "prax=1,http=16"},
                                            {{"KRPRAX_LOG_LEVELS", ""}}, folder.path().string(), 30s, [&](int pid) {
                                                if (collector.waitForRequests(1, 20s)) {
                                                    signalled = ::kill(pid, signal) == 0;
                                                }
                                            });

    ASSERT_TRUE(signalled) << "no post arrived to signal the host during\n" << result.out << result.err;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 128 + signal) << result.out << result.err;
    const std::string name = signalName(signal);
    EXPECT_NE(result.err.find("prax-host: stopped by " + name +
                              ": the session was ended, the service stopped and the settings saved\n"),
              std::string::npos)
        << result.err;
    for (const char* step : {"session start", "service stopped", "event posts: ", "settings saved"}) {
        EXPECT_NE(result.out.find(step), std::string::npos) << step << "\n" << result.out;
    }
    // The worker, held in the session start's post, was let go at stop's bound; the session
    // stop queued behind it is counted among what the exit left undelivered.
    EXPECT_NE(result.err.find("messages were left undelivered"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder.file("settings.xml")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("settings.xml.partial")));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return signalName(info.param); });

}  // namespace
}  // namespace krprax::test
