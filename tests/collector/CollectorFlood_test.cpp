// SPDX-License-Identifier: MIT
// Not a timed test: what a local client floods prax-collector with (connections that
// never start TLS, bodies it never finishes, more connections than it has descriptors)
// leaves its memory bounded and it still answers a post. The bounds measured are printed.
#include "CollectorProcess.hpp"
#include "RawTlsClient.hpp"
#include "support/CurlClient.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/envelopeText.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace krprax::collector::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's own memory says nothing about the collector's: counts scaled down, the
// memory bound printed and not checked.
constexpr int idleConnections = 2'000, unfinishedBodies = 40, overLimitConnections = 600;
constexpr bool checkMemory = false;
#else
constexpr int idleConnections = 10'000, unfinishedBodies = 200, overLimitConnections = 2'000;
constexpr bool checkMemory = true;
#endif
constexpr std::size_t bodyBytes = std::size_t{8} * 1024 * 1024;

// What /proc/PID/status says of the field, in KiB.
long statusKibibytes(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    return -1;
}

// User and system time the process has used, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14)
            utime = std::stol(field);
        if (n == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// A TCP connection that never says a word.
class SilentConnection {
public:
    explicit SilentConnection(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(std::string("cannot connect to the collector: ") + std::strerror(errno));
    }
    ~SilentConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentConnection(SilentConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;
    SilentConnection& operator=(SilentConnection&&) = delete;

private:
    int fd_;
};

struct RunningCollector {
    krprax::test::TemporaryFolder folder;
    std::unique_ptr<CollectorProcess> process;
    std::string url, ca;

    RunningCollector()
    {
        process = std::make_unique<CollectorProcess>(
            std::vector<std::string>{"--db", ":memory:", "--ca-out", folder.file("ca.pem")});
        url = process->baseUrl();
        ca = folder.file("ca.pem");
    }
    unsigned short port() const { return static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1))); }
    std::string caPem() const
    {
        std::ifstream in(ca);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    long post() const
    {
        CurlClient client(ca, 30s);
        return client
            .post(url + "/udc/service/v1/events",
                  envelopeText("flood", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03",
                               "<kavlorPRAXWarning><warningId>w</warningId></kavlorPRAXWarning>"))
            .status;
    }
};

TEST(CollectorFlood, IdleConnectionsAndUnfinishedBodiesKeepItsMemoryBoundedAndItAnswers)
{
    // Above idle: a connection's TLS state before its handshake (about 90 KiB) times the
    // 1,024 kept, the 64 MiB of bodies read at once, and the allocator's slack.
    constexpr long boundKibibytes = 256 * 1024;
    RunningCollector collector;
    ASSERT_FALSE(collector.url.empty()) << collector.process->err();
    ASSERT_EQ(collector.post(), 200);
    const pid_t pid = collector.process->pid();
    const long baseline = statusKibibytes(pid, "VmRSS:");

    std::vector<SilentConnection> silent;
    silent.reserve(idleConnections);
    for (int n = 0; n < idleConnections; ++n)
        silent.emplace_back(collector.port());
    const long afterIdle = statusKibibytes(pid, "VmHWM:");

    // Each says its body is 8 MiB and sends all of it but the last byte.
    const std::string body(bodyBytes - 1, 'x');
    std::vector<std::unique_ptr<RawTlsClient>> unfinished;
    int refused = 0;
    for (int n = 0; n < unfinishedBodies; ++n) {
        auto client = std::make_unique<RawTlsClient>(collector.port(), collector.caPem());
        client->send("POST /udc/service/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     std::to_string(bodyBytes) + "\r\n\r\n");
        try {
            client->send(body);
        } catch (const std::exception&) {
            ++refused;  // answered 503 and closed once the budget is spent
        }
        unfinished.push_back(std::move(client));
    }
    EXPECT_EQ(collector.post(), 503) << "while the budget is spent, a body is refused before it is read";
    const long peak = statusKibibytes(pid, "VmHWM:");
    unfinished.clear();
    // Once the server has seen them go, their budget is free again.
    long status = 0;
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt)
        status = collector.post();
    EXPECT_EQ(status, 200) << "answered once the unfinished bodies are gone";
    std::cout << idleConnections << " idle connections: peak " << afterIdle - baseline << " KiB above the " << baseline
              << " KiB idle; with " << unfinishedBodies << " unfinished 8 MiB bodies (" << refused
              << " refused before they were read): " << peak - baseline << " KiB, bound " << boundKibibytes << " KiB\n";
    if (checkMemory) {
        EXPECT_LT(peak - baseline, boundKibibytes);
    }
    EXPECT_GT(refused, 0) << "past the budget a body is refused";
    EXPECT_EQ(collector.process->stop(SIGTERM, 30s), 0) << collector.process->err();
}

TEST(CollectorFlood, AtItsDescriptorLimitItSpinsNoCoreAndStillAnswersAPost)
{
#if defined(__SANITIZE_ADDRESS__)
    // Not run in the AddressSanitizer build, whose UndefinedBehaviorSanitizer cannot check a
    // virtual call without descriptors to spare: on a miss of its cache of checked vptrs its
    // runtime (GCC 12's libubsan) tests that the vtable is readable by writing it into a
    // pipe it makes, and at the limit pipe2 fails with EMFILE, so the check calls the
    // collector's valid boost::system::error_category (of accept's EMFILE) an "invalid vptr"
    // and ends the program. Nor can a suppression serve: one by type needs that same vtable
    // read, one by place the symbolizer, which needs files too. The plain and
    // ThreadSanitizer builds run it.
    GTEST_SKIP() << "not run under UBSan's vptr check, which needs a pipe and so fails at the descriptor limit";
#endif
    RunningCollector collector;
    ASSERT_FALSE(collector.url.empty()) << collector.process->err();
    const pid_t pid = collector.process->pid();
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = 128;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    const long ticksBefore = cpuTicks(pid);
    std::vector<SilentConnection> silent;
    for (int n = 0; n < overLimitConnections; ++n)
        silent.emplace_back(collector.port());
    EXPECT_EQ(collector.post(), 200) << "answered at the descriptor limit";
    const double cpu = static_cast<double>(cpuTicks(pid) - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << overLimitConnections << " connections at a limit of 128 descriptors: " << cpu << " s of CPU in "
              << wall << " s\n";
    EXPECT_LT(cpu, 0.9 * wall + 0.2) << "a core spinning on accept would use all of it";
    EXPECT_EQ(collector.process->stop(SIGTERM, 30s), 0) << collector.process->err();
}

}  // namespace
}  // namespace krprax::collector::test
