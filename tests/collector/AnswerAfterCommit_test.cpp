// SPDX-License-Identifier: MIT
// A 200 means stored: the collector answers a request only once its record is committed,
// and answers 503 (never 200) what it cannot store within its bounds.
#include "CollectorFixture.hpp"
#include "CollectorProcess.hpp"
#include "StoreUnderTest.hpp"
#include "support/TemporaryFolder.hpp"

#include "collector/store/CollectorStore.hpp"
#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace krprax::collector::test {
namespace {

using krprax::test::TemporaryFolder;
using Clock = std::chrono::steady_clock;

std::string warning(int n)
{
    return envelopeText("stored-" + std::to_string(n % 8), "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03",
                        "<kavlorPRAXWarning><warningId>w</warningId><warningMessage>" + std::to_string(n) +
                            "</warningMessage></kavlorPRAXWarning>");
}

struct Answers {
    std::atomic<int> stored{0}, refused{0}, other{0};
};

// `clients` threads each post `each` events to `url`, counting the answers.
void postFromClients(const std::string& url, const std::string& caFile, int clients, int each, Answers& answers,
                     const std::function<void(long status)>& onAnswer = {})
{
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            CurlClient curl(caFile);
            for (int i = 0; i < each; ++i) {
                const long status = curl.post(url, warning(c * each + i)).status;
                (status == 200 ? answers.stored : status == 503 ? answers.refused : answers.other)++;
                if (onAnswer)
                    onAnswer(status);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}

std::size_t storedEvents(const std::string& db)
{
    return CollectorStore(db).counts().events;
}

class AnswerAfterCommit : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { KRPRAX_SKIP_WITHOUT(GetParam()); }
};

TEST_P(AnswerAfterCommit, AKillRightAfterTheLastAnswerLosesNoEventAnswered200)
{
    TemporaryFolder folder;
    TestDatabase database(GetParam());
    CollectorProcess collector({"--db", database.db(), "--ca-out", folder.file("ca.pem")});
    const std::string url = collector.baseUrl();
    ASSERT_FALSE(url.empty()) << collector.err();
    Answers answers;
    postFromClients(url + "/udc/service/v1/events", folder.file("ca.pem"), 8, 100, answers);
    collector.stop(SIGKILL, std::chrono::seconds(30));
    EXPECT_EQ(answers.stored, 800);
    EXPECT_EQ(storedEvents(database.db()), static_cast<std::size_t>(answers.stored));
}

KRPRAX_EACH_STORE(AnswerAfterCommit);

TEST(AnswerAfterCommitOnSqlite, AWriterHoldingTheLockGets503sNot200sAndAKillLosesNothingAnswered)
{
    TemporaryFolder folder;
    const std::string db = folder.file("locked.sqlite");
    CollectorProcess collector({"--db", db, "--ca-out", folder.file("ca.pem"), "--store-wait", "0.2"});
    const std::string url = collector.baseUrl();
    ASSERT_FALSE(url.empty()) << collector.err();
    SqliteDatabase holder(db);
    holder.execute("BEGIN IMMEDIATE");
    std::mutex mutex;
    std::condition_variable refused;
    bool sawRefusal = false;
    Answers answers;
    auto released = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        refused.wait(lock, [&] { return sawRefusal; });
        holder.execute("ROLLBACK");  // the other writer is done: the next batches commit
    });
    postFromClients(url + "/udc/service/v1/events", folder.file("ca.pem"), 8, 20, answers, [&](long status) {
        if (status != 503)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        sawRefusal = true;
        refused.notify_all();
    });
    released.get();
    collector.stop(SIGKILL, std::chrono::seconds(30));
    EXPECT_GE(answers.refused, 1);
    EXPECT_EQ(answers.other, 0);
    EXPECT_EQ(answers.stored + answers.refused, 160);
    EXPECT_EQ(storedEvents(db), static_cast<std::size_t>(answers.stored)) << "every 200 stored, no 503 stored";
}

TEST(AnswerAfterCommitOnSqlite, MoreThanTheQueueHoldsIsAnswered503NeverTakenAsStored)
{
    TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("full.sqlite");
    options.storeLockWait = std::chrono::milliseconds(200);
    options.storeQueue = 4;
    Collector collector(options);
    collector.writeCaFile(folder.file("ca.pem"));
    SqliteDatabase holder(options.database);
    holder.execute("BEGIN IMMEDIATE");  // held throughout: nothing can be stored
    Answers answers;
    postFromClients(collector.udcBaseUrl() + "/events", folder.file("ca.pem"), 16, 1, answers);
    EXPECT_EQ(answers.refused, 16);
    EXPECT_EQ(answers.stored, 0);
    EXPECT_EQ(collector.storeFailures(), 16u) << "each counted";
    holder.execute("ROLLBACK");
    CurlClient curl(folder.file("ca.pem"));
    CurlResult after = curl.post(collector.udcBaseUrl() + "/events", warning(0));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(collector.events().size(), 1u);
}

// A PostgreSQL server whose processes are stopped: TCP still acknowledges, nothing answers.
class StoppedServer {
public:
    explicit StoppedServer(const krprax::test::PostgresServer& server) : server_(server)
    {
        server_.signalProcesses(SIGSTOP);
    }
    ~StoppedServer() { resume(); }
    void resume()
    {
        if (std::exchange(stopped_, false))
            server_.signalProcesses(SIGCONT);
    }

private:
    const krprax::test::PostgresServer& server_;
    bool stopped_ = true;
};

TEST(AnswerAfterCommitOnPostgres, AServerGoneSilentDelaysNoAnswerPastTheBound)
{
    KRPRAX_SKIP_WITHOUT(StoreKind::Postgres);
    TestDatabase database(StoreKind::Postgres);
    CollectorOptions options;
    options.database = database.db();
    options.storeLockWait = std::chrono::milliseconds(500);
    Collector collector(options);
    const std::string caFile = ::testing::TempDir() + "silent-pg-ca-" + std::to_string(::getpid()) + ".pem";
    collector.writeCaFile(caFile);
    CurlClient curl(caFile);
    ASSERT_EQ(curl.post(collector.udcBaseUrl() + "/events", warning(0)).status, 200);

    // Twice the store's wait (the batch being committed, then its own), and room for a
    // loaded machine: far from the minutes a blocking libpq call waits.
    const auto bound = 2 * options.storeLockWait + std::chrono::seconds(3);
    {
        StoppedServer stopped(*testPostgres());
        auto timed = [&](const std::function<long()>& request) {
            const auto start = Clock::now();
            const long status = request();
            return std::pair{status, Clock::now() - start};
        };
        auto view = std::async(std::launch::async, [&] {
            CurlClient reader(caFile);
            return timed([&] { return reader.get(collector.viewUrl("/view/records")).status; });
        });
        for (int n = 1; n <= 3; ++n) {
            auto [status, took] =
                timed([&] { return curl.post(collector.udcBaseUrl() + "/events", warning(n)).status; });
            EXPECT_EQ(status, 503) << "post " << n;
            EXPECT_LT(took, bound) << "post " << n;
        }
        auto [viewStatus, viewTook] = view.get();
        EXPECT_EQ(viewStatus, 500);
        EXPECT_LT(viewTook, bound);
    }
    // Back: the connections are opened again, and what is answered 200 is stored.
    EXPECT_EQ(curl.post(collector.udcBaseUrl() + "/events", warning(4)).status, 200);
    EXPECT_EQ(collector.events().size(), 2u);
    EXPECT_EQ(curl.get(collector.viewUrl("/view/records")).status, 200);
    std::remove(caFile.c_str());
}

}  // namespace
}  // namespace krprax::collector::test
