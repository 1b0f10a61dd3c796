// SPDX-License-Identifier: MIT
// A collector a test started ends with the test's process, however that ends: a test killed
// by ctest's time-out, by kill -9 or by a crash leaves no server running behind it.
#include "CollectorProcess.hpp"
#include "support/CurlClient.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/freshProcess.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

namespace krprax::collector::test {
namespace {

using krprax::test::requireThat;
using krprax::test::TemporaryFolder;

TEST(CollectorProcess, EndsWhenTheTestProcessThatStartedItIsKilled)
{
    // What the killed process said last: its collector's pid, and its folder to remove here.
    pid_t collector = 0;
    std::string folder;
    const auto tellsItsCollector = testing::Truly([&](const std::string& text) {
        const auto line = text.rfind("collector ");
        std::istringstream words(line == std::string::npos ? "" : text.substr(line + 10));
        words >> collector >> folder;
        return collector > 0;
    });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TemporaryFolder scratch;
            std::unique_ptr<CollectorProcess> started;
            // From a thread that ends at once: the kernel ties a child to the thread that
            // forked it, and the collector must stay for its process all the same.
            std::thread([&] {
                started = std::make_unique<CollectorProcess>(
                    std::vector<std::string>{"--port", "0", "--db", ":memory:", "--ca-out", scratch.file("ca.pem")});
            }).join();
            const std::string url = started->baseUrl();
            requireThat(!url.empty(), "the collector did not start: " + started->err());
            requireThat(CurlClient(scratch.file("ca.pem")).get(url + "/").code == CURLE_OK,
                        "the collector ended with the thread that started it");
            std::fprintf(stderr, "collector %d %s\n", static_cast<int>(started->pid()), scratch.path().c_str());
            std::fflush(stderr);
            ::kill(::getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), tellsItsCollector);
    ASSERT_GT(collector, 0);
    std::filesystem::remove_all(folder);

    // Not our child: it is waited for through a descriptor of the process itself.
    const auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, collector, 0));
    if (pidfd < 0) {
        EXPECT_EQ(errno, ESRCH) << "gone already, and reaped";
        return;
    }
    pollfd ended{pidfd, POLLIN, 0};
    const bool gone = ::poll(&ended, 1, 10'000) == 1;
    if (!gone)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);  // nor is it left behind by this test
    ::close(pidfd);
    EXPECT_TRUE(gone) << "the collector outlived the process that started it";
}

}  // namespace
}  // namespace krprax::collector::test
