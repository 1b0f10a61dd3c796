// SPDX-License-Identifier: MIT
// Not a timed test: two collectors share one PostgreSQL database while eight clients post
// to them at once. Every event is stored exactly once, and the report over them is the
// one SQLite gives for the same events.
#include "CollectorFixture.hpp"
#include "StoreUnderTest.hpp"
#include "support/TemporaryFolder.hpp"

#include "collector/json/reportJson.hpp"
#include "collector/store/CollectorStore.hpp"

#include <algorithm>
#include <thread>

namespace krprax::collector::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Both event counts divide evenly by 8 clients and by 2 collectors. Here each client posts 500
// events, or 125 sessions of four. A count with a remainder would be rounded down per client, and
// the wait for half the events at each collector would then run out.
constexpr int events = 4'000;  // a sanitizer makes each post several times dearer
#else
// Each client posts 2,500 events, which is 625 whole sessions.
constexpr int events = 20'000;
#endif
// Clients are dealt out by remainder, so the number of clients has to stay a multiple of the
// number of collectors for both to get equal shares.
constexpr int clients = 8, collectors = 2;

// The n-th event of a client: sessions of four events (a start, a warning, an error, a
// stop) over five installations and three versions, so that every table of the report
// has rows. Each event is told apart by its session and kind.
std::pair<std::string, std::string> nthEvent(int client, int n)
{
    // Whole division puts four consecutive n into one session: client 0 with n 12 to 15 gives
    // c0-s3. The client's number in the key keeps the clients' sessions apart.
    const std::string session = "c" + std::to_string(client) + "-s" + std::to_string(n / 4);
    // Installation and version are taken from the session's number, not from n, so the events of
    // one session agree: n 12 to 15 is session 3, with i3 and R0.
    const std::string installation = "<installationId>i" + std::to_string(n / 4 % 5) + "</installationId>";
    const std::string version = "<kavlorVersion>R" + std::to_string(n / 4 % 3) + "</kavlorVersion>";
    switch (n % 4) {
    case 0:
        // std::to_string writes a double with six decimals, so n = 100 sends the totals 0.300000
        // (100 % 97 = 3) and 0.090000 (100 % 13 = 9).
        return {session, envelopeText(session, "KAVLOR_PRAX_STARTUP_DATA", "2017-03-02T09:05:03",
                                      "<kavlorPRAXStartupData>" + installation + version +
                                          "<osPlatform>linux</osPlatform><kavlorLocale>en_US</kavlorLocale>"
                                          "<startupTiming><event total=\"" +
                                          std::to_string(n % 97 / 10.0) +
                                          "\" item=\"0\" gap=\"0\" depth=\"0\">boot</event><event total=\"" +
                                          std::to_string(n % 13 / 100.0) +
                                          "\" item=\"0\" gap=\"0\" depth=\"1\">load</event></startupTiming>"
                                          "</kavlorPRAXStartupData>")};
    case 1:
        // The id repeats while the message does not: n = 5 gives w:5 with "warned 5". The report
        // thus has several messages per id to choose its last one from.
        return {session, envelopeText(session, "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03",
                                      "<kavlorPRAXWarning>" + installation + "<warningId>w:" + std::to_string(n % 7) +
                                          "</warningId><warningMessage>warned " + std::to_string(n) +
                                          "</warningMessage></kavlorPRAXWarning>")};
    case 2:
        return {session, envelopeText(session, "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", "2017-03-02T09:05:03",
                                      "<kavlorPRAXUnhandledError>" + installation +
                                          "<errorId>e:" + std::to_string(n % 3) + "</errorId><errorMessage>failed " +
                                          std::to_string(n) + "</errorMessage><functionName>f" + std::to_string(n % 5) +
                                          "</functionName></kavlorPRAXUnhandledError>")};
    default:
        // The start and the stop carry the version; the warning and the error name the
        // installation alone.
        return {session,
                envelopeText(session, "KAVLOR_PRAX_SHUTDOWN_DATA", "2017-03-02T09:05:03",
                             "<kavlorPRAXShutdownData>" + installation + version + "<functionUsage><function>f/" +
                                 std::to_string(n % 11) + ".m</function></functionUsage></kavlorPRAXShutdownData>")};
    }
}

// Indexed by n % 4, so the order has to stay that of the cases in nthEvent.
const char* const eventKeys[] = {"KAVLOR_PRAX_STARTUP_DATA", "KAVLOR_PRAX_WARNING_DATA",
                                 "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", "KAVLOR_PRAX_SHUTDOWN_DATA"};

TEST(CollectorSharedStore, TwoCollectorsStoreEveryEventOfEightClientsOnceAndReportAsSqliteDoes)
{
    KRPRAX_SKIP_WITHOUT(StoreKind::Postgres);
    TestDatabase shared(StoreKind::Postgres);
    krprax::test::TemporaryFolder folder;
    std::vector<std::unique_ptr<Collector>> running;
    for (int n = 0; n < collectors; ++n) {
        CollectorOptions options;
        options.database = shared.db();
        running.push_back(std::make_unique<Collector>(options));
        running.back()->writeCaFile(folder.file("ca-" + std::to_string(n) + ".pem"));
    }

    constexpr int perClient = events / clients;
    std::vector<std::thread> posting;
    for (int client = 0; client < clients; ++client)
        posting.emplace_back([&, client] {
            const int to = client % collectors;
            CurlClient curl(folder.file("ca-" + std::to_string(to) + ".pem"), 60s);
            for (int n = 0; n < perClient; ++n) {
                CurlResult result = curl.post(running[to]->udcBaseUrl() + "/events", nthEvent(client, n).second);
                ASSERT_EQ(result.status, 200) << result.error << result.body;
            }
        });
    for (auto& thread : posting)
        thread.join();
    for (const auto& collector : running)
        ASSERT_TRUE(collector->waitForEvents(events / collectors, 120s));
    EXPECT_EQ(running[0]->storeFailures() + running[1]->storeFailures(), 0u);
    running.clear();

    std::vector<std::string> sent, stored;
    for (int client = 0; client < clients; ++client)
        for (int n = 0; n < perClient; ++n)
            sent.push_back(nthEvent(client, n).first + " " + eventKeys[n % 4]);
    CollectorStore postgres(shared.db());
    TestDatabase copy(StoreKind::Sqlite);
    CollectorStore sqlite(copy.db());
    std::vector<Record> batch;
    postgres.forEach({}, [&](const Record& record) {
        stored.push_back(record.event->sessionKey + " " + record.event->eventKey);
        batch.push_back(record);
        if (batch.size() == 500) {
            sqlite.add(batch);
            batch.clear();
        }
    });
    sqlite.add(batch);
    std::sort(sent.begin(), sent.end());
    std::sort(stored.begin(), stored.end());
    ASSERT_EQ(stored.size(), sent.size());
    EXPECT_TRUE(stored == sent) << "each sent event stored once, and nothing else";

    constexpr std::size_t everything = 1'000;
    for (const Report::Filter& filter : {Report::Filter{}, Report::Filter{{}, {}, std::string("R1"), {}, {}},
                                         Report::Filter{{}, {}, {}, std::string("i3"), {}}}) {
        const auto fromPostgres = reportJson(postgres.report(filter, everything, everything));
        const auto fromSqlite = reportJson(sqlite.report(filter, everything, everything));
        EXPECT_EQ(fromPostgres, fromSqlite) << fromPostgres.dump(1) << "\n" << fromSqlite.dump(1);
        EXPECT_GT(fromPostgres.dump().size(), 1'000u) << "the report has rows";
    }
}

}  // namespace
}  // namespace krprax::collector::test
