// SPDX-License-Identifier: MIT
// What only PostgreSQL has: a password in the database's name, a server that may be
// away, several collectors creating one database at once.
#include "CollectorFixture.hpp"
#include "CollectorProcess.hpp"
#include "StoreUnderTest.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/records/decodeEnvelope.hpp"
#include "collector/store/CollectorStore.hpp"
#include "collector/store/openStoreConnections.hpp"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace krprax::collector::test {
namespace {

using krprax::test::PostgresServer;

class OnPostgres : public ::testing::Test {
protected:
    void SetUp() override { KRPRAX_SKIP_WITHOUT(StoreKind::Postgres); }
};

TEST(DatabaseName, APasswordIsLeftOutWhereverTheUriCarriesIt)
{
    const struct {
        std::string given, shown;
    } cases[] = {
        {"postgresql://user:pw@host:5432/db", "postgresql://user:***@host:5432/db"},
        {"postgres://user:p@ss:w/rd@host/db?sslmode=require", "postgres://user:***@host/db?sslmode=require"},
        {"postgresql://host/db?user=u&password=pw&connect_timeout=3",
         "postgresql://host/db?user=u&password=***&connect_timeout=3"},
        {"postgresql://u:pw@[::1]:5432,h2:5433/db?password=again",
         "postgresql://u:***@[::1]:5432,h2:5433/db?password=***"},
        {"postgresql://user@host/db", "postgresql://user@host/db"},
        {"postgresql:///db", "postgresql:///db"},
        {"/tmp/user:pw@host.sqlite", "/tmp/user:pw@host.sqlite"},
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ(redactedDatabaseName(given), shown) << given;
}

TEST_F(OnPostgres, StartIsRefusedInOneRedactedLineForAServerAwayOrAWrongPassword)
{
    const PostgresServer& server = *testPostgres();
    const std::string database = "refused";
    server.createDatabase(database);
    std::string away = server.uri(database);
    away.replace(away.rfind(':'), away.rfind('/') - away.rfind(':'), ":1");  // nothing listens on port 1
    const struct {
        std::string uri, reason;
    } cases[] = {
        {away, "Connection refused"},
        {server.uri(database, "not-the-password-9"), "password authentication failed"},
    };
    for (const auto& [uri, reason] : cases) {
        SCOPED_TRACE(reason);
        auto result = krprax::test::runProcess(PRAX_COLLECTOR_PATH, {"--port", "0", "--db", uri}, {}, {},
                                               std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        EXPECT_EQ(result.err.rfind("prax-collector: cannot connect to the database " + redactedDatabaseName(uri), 0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
        for (const char* password : {PostgresServer::password, "not-the-password-9"})
            EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
    }
}

TEST_F(OnPostgres, ThePasswordNeverAppearsInTheCollectorsOutput)
{
    TestDatabase database(StoreKind::Postgres);
    krprax::test::TemporaryFolder folder;
    CollectorProcess collector({"--port", "0", "--db", database.db(), "--ca-out", folder.file("ca.pem")});
    const std::string url = collector.baseUrl();
    ASSERT_FALSE(url.empty()) << collector.err();
    EXPECT_TRUE(collector.waitForOutput("  database:      " + redactedDatabaseName(database.db()) + "\n", 10s));
    CurlClient client(folder.file("ca.pem"));
    ASSERT_EQ(client
                  .post(url + "/udc/service/v1/events",
                        envelopeText("s-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()))
                  .status,
              200);
    ASSERT_TRUE(collector.waitForOutput("s-1", 10s)) << collector.out();
    EXPECT_EQ(collector.stop(SIGTERM, 30s), 0) << collector.err();
    EXPECT_EQ(collector.out().find(PostgresServer::password), std::string::npos) << collector.out();
    EXPECT_EQ(collector.err().find(PostgresServer::password), std::string::npos) << collector.err();

    auto report = krprax::test::runProcess(PRAX_COLLECTOR_PATH, {"report", "--db", database.db()});
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(report.out.find("report of " + redactedDatabaseName(database.db())), std::string::npos) << report.out;
    EXPECT_EQ(report.out.find(PostgresServer::password), std::string::npos);
}

std::string commandLineOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OnPostgres, APasswordInTheCommandLineIsOverwrittenAtStartAndNoneIsNeededThere)
{
    const PostgresServer& server = *testPostgres();
    TestDatabase database(StoreKind::Postgres);
    const std::string withPassword = database.db();
    const std::string withoutPassword = "postgresql://" + std::string(PostgresServer::user) +
                                        "@127.0.0.1:" + std::to_string(server.port()) +
                                        withPassword.substr(withPassword.rfind('/'));
    krprax::test::TemporaryFolder folder;
    const std::string passwordFile = folder.write("pgpass", "127.0.0.1:" + std::to_string(server.port()) +
                                                                ":*:*:" + PostgresServer::password + "\n");
    ::chmod(passwordFile.c_str(), 0600);  // libpq ignores a password file others may read
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* variable;  // set while it starts
        std::string value;
    } cases[] = {
        {"--db URI", {"--db", withPassword}, nullptr, ""},
        {"--db=URI", {"--db=" + withPassword}, nullptr, ""},
        {"PGPASSWORD", {"--db", withoutPassword}, "PGPASSWORD", PostgresServer::password},
        {"PGPASSFILE", {"--db", withoutPassword}, "PGPASSFILE", passwordFile},
    };
    for (const auto& [name, arguments, variable, value] : cases) {
        SCOPED_TRACE(name);
        if (variable)
            ::setenv(variable, value.c_str(), 1);
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"--port", "0", "--ca-out", folder.file("ca.pem")});
        CollectorProcess collector(all);
        const std::string url = collector.baseUrl();
        if (variable)
            ::unsetenv(variable);
        ASSERT_FALSE(url.empty()) << collector.err();
        const std::string commandLine = commandLineOf(collector.pid());
        EXPECT_EQ(commandLine.find(PostgresServer::password), std::string::npos) << commandLine;
        EXPECT_NE(commandLine.find("postgresql://" + std::string(PostgresServer::user) +
                                   (variable ? "@127.0.0.1:" : ":***@127.0.0.1:")),
                  std::string::npos)
            << commandLine;
        CurlClient client(folder.file("ca.pem"));
        EXPECT_EQ(client
                      .post(url + "/udc/service/v1/events",
                            envelopeText("s-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()))
                      .status,
                  200);
        EXPECT_EQ(collector.stop(SIGTERM, 30s), 0) << collector.err();
    }
    EXPECT_EQ(CollectorStore(withPassword).counts().events, std::size(cases));
}

TEST_F(OnPostgres, CollectorsStartingAtOnceOnAnEmptyDatabaseCreateItOnce)
{
    TestDatabase database(StoreKind::Postgres);
    constexpr int collectors = 6;
    std::vector<std::thread> starting;
    std::vector<std::string> failures(collectors);
    std::vector<std::int64_t> ids(collectors);
    for (int n = 0; n < collectors; ++n)
        starting.emplace_back([&, n] {
            try {
                CollectorStore store(database.db());
                Record record;
                record.kind = Record::Kind::Refused;
                record.reason = "from " + std::to_string(n);
                ids[n] = store.add(record);
            } catch (const std::exception& e) {
                failures[n] = e.what();
            }
        });
    for (auto& thread : starting)
        thread.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "");
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no id given twice";
    EXPECT_EQ(CollectorStore(database.db()).counts().refused, std::size_t{collectors});
}

TEST_F(OnPostgres, BytesThatNoTextMayHoldAreStoredAsSent)
{
    TestDatabase database(StoreKind::Postgres);
    CollectorStore store(database.db());
    Record record;
    record.kind = Record::Kind::Refused;
    record.request.target = "/a\xff%00b";
    record.request.path = std::string("/a\xff\0b", 5);
    record.request.body = std::string("\0\x01\xfe\xff not UTF-8", 14);
    record.reason = "bad \xc3";
    store.add(record);
    store.clear();
    const std::int64_t afterClear = store.add(record);
    EXPECT_EQ(afterClear, 2) << "ids go on after clearing";
    std::vector<Record> read;
    store.forEach({}, [&](const Record& stored) { read.push_back(stored); });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].request.target, record.request.target);
    EXPECT_EQ(read[0].request.path, record.request.path);
    EXPECT_EQ(read[0].request.body, record.request.body);
    EXPECT_EQ(read[0].reason, record.reason);
}

TEST_F(OnPostgres, ABatchThatFailsStoresNothingAndTheNextIsStoredWhole)
{
    TestDatabase database(StoreKind::Postgres);
    CollectorStore store(database.db());
    auto event = [](const std::string& method) {
        Record record;
        record.kind = Record::Kind::Event;
        record.request.method = method;
        record.event =
            decodeEnvelope(envelopeText("s-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()));
        return record;
    };
    // A method is a text, which PostgreSQL refuses where it is not UTF-8.
    std::vector<Record> failing{event("POST"), event("P\xffST"), event("POST")};
    EXPECT_THROW(store.add(failing), std::runtime_error);
    for (const auto& record : failing)
        EXPECT_EQ(record.id, 0) << "no record of a failed batch has an id";
    EXPECT_EQ(store.counts().requests, 0u) << "nothing of it is stored";
    EXPECT_EQ(store.report({}, 10, 10).span.events, 0);

    std::vector<Record> next{event("POST"), event("POST")};
    store.add(next);
    EXPECT_GT(next[1].id, next[0].id);
    EXPECT_EQ(store.counts().events, 2u);
    EXPECT_EQ(store.report({}, 10, 10).problems.at(0).count, 2);
}

}  // namespace
}  // namespace krprax::collector::test
