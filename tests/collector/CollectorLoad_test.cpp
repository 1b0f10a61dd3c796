// SPDX-License-Identifier: MIT
// Not a timed test: 100,000 events posted by several clients at once must all be stored
// once, and the collector's memory must stay bounded while they arrive.
#include "CollectorFixture.hpp"
#include "TemporaryFolder.hpp"

#include "collector/store/SqliteDatabase.hpp"

#include <fstream>
#include <thread>

namespace krprax::collector::test {
namespace {

// Resident set of this process, in KiB.
long residentKibibytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(CollectorLoad, StoresEveryEventOfConcurrentClientsOnceWithinBoundedMemory)
{
    constexpr int clients = 8, perClient = 12'500, warmUp = 1'000;
    // The records' growth allowed between the warm-up and the end: the store's page cache
    // (8 MiB) and the allocator's slack. Kept in memory, 90,000 such events took ~1 GB.
    constexpr long boundKibibytes = 32 * 1024;

    krprax::test::TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("load.sqlite");
    Collector collector(options);
    collector.writeCaFile(folder.file("ca.pem"));

    auto post = [&](int client, int from, int to) {
        CurlClient curl(folder.file("ca.pem"));
        for (int n = from; n < to; ++n) {
            std::string payload = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavlorPRAXWarning>\n"
                                  "    <warningId>load:" +
                                  std::to_string(n % 7) +
                                  "</warningId>\n"
                                  "    <warningMessage>" +
                                  std::to_string(n) + "</warningMessage>\n</kavlorPRAXWarning>\n";
            CurlResult result = curl.post(collector.udcBaseUrl() + "/events",
                                          envelopeText("client-" + std::to_string(client), "KAVLOR_PRAX_WARNING_DATA",
                                                       "2017-03-02T09:05:03", payload));
            ASSERT_EQ(result.status, 200) << result.error << result.body;
        }
    };
    auto postAll = [&](int from, int to) {
        std::vector<std::thread> threads;
        for (int client = 0; client < clients; ++client)
            threads.emplace_back(post, client, from, to);
        for (auto& thread : threads)
            thread.join();
    };

    postAll(0, warmUp / clients);
    long warm = residentKibibytes();
    postAll(warmUp / clients, perClient);
    long end = residentKibibytes();
    std::cout << "resident set after " << warmUp << " events: " << warm << " KiB, after " << clients * perClient << ": "
              << end << " KiB\n";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's quarantine and shadow memory grow with every allocation made: the
    // resident set says nothing about the collector there; the counts below still hold.
    (void)boundKibibytes;
#else
    EXPECT_LT(end - warm, boundKibibytes);
#endif

    ASSERT_TRUE(collector.waitForEvents(clients * perClient, 0ms));
    SqliteDatabase database(options.database);
    auto count = database.prepare("SELECT COUNT(*), COUNT(DISTINCT session_key || ' ' || payload) FROM events");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), clients * perClient) << "none lost";
    EXPECT_EQ(count.integer(1), clients * perClient) << "none doubled";
    auto problems = database.prepare("SELECT COUNT(*) FROM problems");
    ASSERT_TRUE(problems.step());
    EXPECT_EQ(problems.integer(0), clients * perClient);
}

}  // namespace
}  // namespace krprax::collector::test
