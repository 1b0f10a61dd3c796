// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP (a closed terminal) mid-session end prax-host as quitting
// would: the session is stopped, the service stopped, the settings saved and the summary
// printed, and the exit status is 128 plus the signal's number. One that comes while
// another program holds the settings file's lock ends the wait at once.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"
#include "support/startChild.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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

// Waits until a file named `name` is opened in the folder `watch` watches; false at the deadline.
bool waitForOpen(int watch, const std::string& name, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{watch, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t length = ::read(watch, buffer.data(), buffer.size());
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->len != 0 && name == event->name) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST_P(StopSignal, WhileAnotherProgramHoldsTheSettingsLockEndsTheWaitAndLoadsNothing)
{
    const int signal = GetParam();
    TemporaryFolder folder;
    const std::string settings = folder.file("settings.xml");
    // This process holds the lock, far longer than the run's deadline.
    const int held = ::open((settings + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // prax-host opens the lock file once its signals are taken, then waits for the lock.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_OPEN), 0);

    bool signalled = false;
    const ProcessResult result = runProcess(
        PRAX_HOST_PATH, {"--collector", "https://127.0.0.1:1", "--settings", settings, "--settings-wait", "600"},
        {{"KRPRAX_LOG_LEVELS", ""}}, folder.path().string(), 30s, [&](int pid) {
            if (waitForOpen(watch, "settings.xml.lock", 20s)) {
                signalled = ::kill(pid, signal) == 0;
            }
        });
    ::close(watch);
    ::close(held);

    ASSERT_TRUE(signalled) << "prax-host never opened the lock file\n" << result.out << result.err;
    ASSERT_FALSE(result.timedOut) << "the signal did not end the wait for the lock";
    EXPECT_EQ(result.exitCode, 128 + signal) << result.out << result.err;
    EXPECT_EQ(result.err, "prax-host: stopped by " + signalName(signal) + " while waiting for the settings lock " +
                              settings + ".lock: nothing was loaded, sent or saved\n");
    EXPECT_EQ(result.out.find("loaded"), std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(settings));
}

// SIGPIPE: a reader of the output that went away (a pager quit, `| head` done) ends the
// printing, not the session. Its output here is past what the standard output buffers, so
// writes fail while events are still to be played.
TEST(BrokenOutput, ThePlayIsFinishedTheSessionStoppedAndTheSettingsSaved)
{
    TemporaryFolder folder;
    collector::Collector collector;
    collector.writeCaFile(folder.file("ca.pem"));
    std::string script = "start\n";
    for (int n = 0; n < 400; ++n) {
        script += "function /opt/app/toolbox/f" + std::to_string(n) + ".m\n";
    }
    script += "warning app:last \"after the output went away\"\nstop\n";
    folder.write("script.txt", script);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ::close(output[0]);  // nobody will read it

    krprax::test::ChildStart start;
    start.program = PRAX_HOST_PATH;
    start.arguments = {"--collector", collector.baseUrl(),         "--ca-file", folder.file("ca.pem"),
                       "--settings",  folder.file("settings.xml"), "--script",  folder.file("script.txt")};
    start.descriptors = {{output[1], 1}};
    const pid_t pid = krprax::test::startChild(start);
    ::close(output[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(collector.waitForEvents(3, 20s));
    std::vector<std::string> keys;
    for (const auto& event : collector.events()) {
        keys.push_back(event.eventKey);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"KAVLOR_PRAX_STARTUP_DATA", "KAVLOR_PRAX_WARNING_DATA",
                                              "KAVLOR_PRAX_SHUTDOWN_DATA"}));
    EXPECT_TRUE(std::filesystem::exists(folder.file("settings.xml")));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return signalName(info.param); });

}  // namespace
}  // namespace krprax::test
