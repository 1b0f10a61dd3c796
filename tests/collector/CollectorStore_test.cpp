// SPDX-License-Identifier: MIT
#include "CollectorFixture.hpp"
#include "StoreUnderTest.hpp"

#include "collector/json/recordJson.hpp"
#include "collector/json/reportJson.hpp"
#include "collector/records/decodeEnvelope.hpp"
#include "collector/records/secretHeaders.hpp"
#include "collector/store/CollectorStore.hpp"
#include "collector/store/openStoreConnections.hpp"
#include "collector/store/sqlite/SqliteDatabase.hpp"
#include "collector/store/storeSchema.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace krprax::collector::test {
namespace {

// A database file of this test's own, removed with its WAL companions.
class DatabaseFile {
public:
    // The process id and the test's name keep parallel runs apart. googletest has a current test
    // only while one runs, so an object of this class has to be made inside a test body. Files
    // left behind under the same name are removed first.
    DatabaseFile()
        : path_(::testing::TempDir() + "collector-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite")
    {
        remove();
    }
    // Has to run after whatever holds the file open is closed, so declare the object before
    // collectors and stores.
    ~DatabaseFile() { remove(); }
    const std::string& path() const { return path_; }

    // The bytes of the file and of its WAL companions, where records sit before a checkpoint.
    std::string bytes() const
    {
        std::string all;
        // A missing -wal file adds nothing, since a stream that failed to open is at its end at
        // once. The -shm file is left out because it indexes the WAL and holds no records.
        for (const char* suffix : {"", "-wal"}) {
            std::ifstream in(path_ + suffix, std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

private:
    void remove() const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path_ + suffix);
        std::filesystem::remove_all(path_ + ".identity");
    }
    std::string path_;
};

// Id and message are escaped, so a test may pass characters such as < and & and still get a
// payload that parses.
std::string warning(const std::string& id, const std::string& message)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavlorPRAXWarning>\n    <warningId>" + escapeXml(id) +
           "</warningId>\n    <warningMessage>" + escapeXml(message) + "</warningMessage>\n</kavlorPRAXWarning>\n";
}

// Lets a test hand over either kind of database. The branch not taken is never compiled for the
// given type, so TestDatabase needs no path() and DatabaseFile no db().
template <typename Database>
CollectorOptions storedIn(const Database& database)
{
    CollectorOptions options;
    if constexpr (std::is_same_v<Database, DatabaseFile>)
        options.database = database.path();
    else
        options.database = database.db();
    return options;
}

// Runs a test once for each kind of store. The check sits in SetUp, so it comes before anything in
// the test body touches a database.
class StoreOn : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { KRPRAX_SKIP_WITHOUT(GetParam()); }
};
KRPRAX_EACH_STORE(StoreOn);

// A running collector on a database of the test's own.
class CollectorRecordsOn : public CollectorFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    // The database is made before the collector that opens it; TearDown goes the other way round.
    void SetUp() override
    {
        KRPRAX_SKIP_WITHOUT(GetParam());
        database = std::make_unique<TestDatabase>(GetParam());
        start(storedIn(*database));
    }
    void TearDown() override
    {
        // Stops the collector first, as it must not lose its database while running. The reset
        // after it does nothing if SetUp ended before a database was made.
        CollectorFixture::TearDown();
        database.reset();
    }
    std::unique_ptr<TestDatabase> database;
};
KRPRAX_EACH_STORE(CollectorRecordsOn);

// Sends one event, one refused request and one configuration request to a first collector, closes
// it, and checks that a second one on the same database reads all three and numbers the next
// record 4.
TEST_P(StoreOn, ARestartedCollectorKeepsEveryRecordAndGoesOnNumbering)
{
    TestDatabase file(GetParam());
    std::string caFile = ::testing::TempDir() + "restart-ca-" + std::to_string(::getpid()) + ".pem";
    {
        // The block ends the first collector before the second starts, so what the second one
        // knows can come from the database alone.
        Collector first(storedIn(file));
        first.writeCaFile(caFile);
        CurlClient client(caFile);
        ASSERT_EQ(
            client
                .post(first.udcBaseUrl() + "/events",
                      envelopeText("s-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", warning("w:1", "one")),
                      {{"X-KR-Authentication", "key-1"}})
                .status,
            200);
        ASSERT_EQ(client.post(first.udcBaseUrl() + "/events", "not xml").status, 400);
        ASSERT_EQ(client.get(first.praxBaseUrl() + "/kavlor/prax?machineHash=m").status, 200);
    }
    Collector second(storedIn(file));
    std::vector<ReceivedEvent> events = second.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sessionKey, "s-1");
    EXPECT_EQ(events[0].payload.get<std::string>("kavlorPRAXWarning.warningMessage"), "one");
    // The name was sent in mixed case and is looked up in lower case; the value is the
    // fingerprint, not the key that was sent.
    EXPECT_EQ(events[0].request.headers.at("x-kr-authentication"), secretFingerprint("key-1"));
    EXPECT_EQ(second.configRequests().at(0).query.at("machineHash"), "m");
    EXPECT_EQ(second.requests().size(), 3u);
    EXPECT_EQ(second.refusedRequests(), 1u);
    // With a wait of 0 ms this succeeds only if the event from before the restart is already
    // counted.
    EXPECT_TRUE(second.waitForEvents(1, 0ms)) << "the counts start from what is stored";

    std::vector<std::int64_t> ids;
    // Registered after the restart, so the list also shows that stored records are not announced
    // again: it must hold the new id and no other.
    second.onRecord([&](const Record& record) { ids.push_back(record.id); });
    second.writeCaFile(caFile);
    CurlClient client(caFile);
    ASSERT_EQ(client.get(second.praxBaseUrl() + "/kavlor/prax").status, 200);
    // Three stored requests and the new one make 4. The ids are read after this wait, because the
    // answer alone does not tell that the record has been handled.
    ASSERT_TRUE(second.waitForRequests(4, 10s));
    EXPECT_EQ(ids, std::vector<std::int64_t>{4});
    std::remove(caFile.c_str());
}

// Sends the same key with an accepted and with a refused request, then searches the raw bytes of
// the database files, once while the collector has them open and once after it closed them.
TEST(CollectorStore, TheDatabaseFileHoldsTheKeysFingerprintNeverTheKey)
{
    // Long and distinctive, so that finding it in the raw bytes can only mean it was written
    // there.
    const std::string key = "app-key-77e1-stays-in-memory-only-while-handled";
    DatabaseFile file;
    std::string caFile = ::testing::TempDir() + "secret-ca-" + std::to_string(::getpid()) + ".pem";
    // The two checks belong together: not finding the key proves nothing unless the fingerprint
    // shows that the bytes searched do contain the records.
    auto expectOnlyTheFingerprintOnDisk = [&](const char* when) {
        std::string bytes = file.bytes();
        EXPECT_EQ(bytes.find(key), std::string::npos) << "the key is on disk " << when;
        EXPECT_NE(bytes.find(secretFingerprint(key)), std::string::npos) << "the records were not read " << when;
    };
    {
        Collector collector(storedIn(file));
        collector.writeCaFile(caFile);
        CurlClient client(caFile);
        ASSERT_EQ(
            client
                .post(collector.udcBaseUrl() + "/events",
                      envelopeText("s-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", warning("w:1", "one")),
                      {{"X-KR-Authentication", key}})
                .status,
            200);
        ASSERT_EQ(client.post(collector.udcBaseUrl() + "/events", "not xml", {{"X-KR-Authentication", key}}).status,
                  400);
        // Reading the second record also makes sure that it is stored before the files are
        // searched; the 400 alone would not tell.
        EXPECT_EQ(collector.requests().at(1).headers.at("x-kr-authentication"), secretFingerprint(key))
            << "a refused request is recorded the same way";
        // While the collector runs, the records may still sit in the -wal file, which bytes()
        // reads too.
        expectOnlyTheFingerprintOnDisk("while the collector runs");
    }
    // Closing the last connection moves the WAL into the main file, so this searches the records
    // at their final place.
    expectOnlyTheFingerprintOnDisk("after the collector closed it");
    std::remove(caFile.c_str());
}

// Causes two refusals of different kinds, an envelope that cannot be decoded and an unknown path,
// with an accepted event after them that must not appear in the refused list.
TEST_P(CollectorRecordsOn, ARefusedRequestIsStoredWithItsReasonAndListedAsRefused)
{
    CurlClient client(caFile);
    CurlResult undecodable = client.post(eventsUrl(), "<ns2:Events/>");
    ASSERT_EQ(undecodable.status, 400);
    ASSERT_EQ(client.get(collector->baseUrl() + "/elsewhere").status, 404);
    ASSERT_EQ(postSample(client).status, 200);
    EXPECT_EQ(collector->refusedRequests(), 2u);

    CurlResult page = client.get(collector->viewUrl("/view/records?kind=refused"));
    ASSERT_EQ(page.status, 200);
    auto json = nlohmann::json::parse(page.body);
    ASSERT_EQ(json["records"].size(), 2u);
    // The list is newest first, so the 404 that was sent second comes at index 0 and the
    // undecodable envelope at index 1.
    const auto& newest = json["records"][0];
    EXPECT_EQ(newest["kind"], "refused");
    EXPECT_EQ(newest["status"], 404);
    EXPECT_EQ(newest["reason"], "no such resource");
    const auto& envelope = json["records"][1];
    EXPECT_EQ(envelope["status"], 400);
    EXPECT_EQ(envelope["path"], "/udc/service/v1/events");
    EXPECT_EQ(envelope["body"], "<ns2:Events/>");
    // The client's answer is the stored reason plus a line break, hence the one added here.
    EXPECT_EQ(envelope["reason"].get<std::string>() + "\n", undecodable.body) << "the reason the client was given";
    EXPECT_FALSE(json["more"].get<bool>());
}

std::string percentEncoded(const std::string& text)
{
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        encoded += escape;
    }
    return encoded;
}

TEST_P(CollectorRecordsOn, ClearingAsksFirstNamingTheDatabaseAndWhoElseUsesItAndIsRefusedUnconfirmed)
{
    CurlClient client(caFile);
    ASSERT_EQ(postSample(client).status, 200);
    ASSERT_TRUE(collector->waitForEvents(1, 5s));
    ASSERT_EQ(client.get(collector->baseUrl() + "/elsewhere").status, 404);
    ASSERT_TRUE(collector->waitForRequests(2, 5s));
    auto clearing = [&] { return nlohmann::json::parse(client.get(collector->viewUrl("/view/clearing")).body); };
    nlohmann::json alone = clearing();
    EXPECT_EQ(alone["events"], 1);
    EXPECT_EQ(alone["requests"], 2);
    const std::string name = redactedDatabaseName(database->db());
    EXPECT_EQ(alone["database"], name);
    EXPECT_EQ(alone["otherClients"], 0);
    if (GetParam() == StoreKind::Postgres) {
        Collector other(storedIn(*database));
        EXPECT_EQ(clearing()["otherClients"], 2) << "the other collector's writer and reader";
    }

    const std::map<std::string, std::string> marker{{"x-krprax-view", "clear"}};
    EXPECT_EQ(client.post(collector->viewUrl("/view/clear"), "", marker).status, 409);
    EXPECT_EQ(client.post(collector->viewUrl("/view/clear?confirm=elsewhere"), "", marker).status, 409);
    EXPECT_EQ(client.post(collector->viewUrl("/view/clear?confirm=" + percentEncoded(name)), "", {}).status, 403);
    EXPECT_EQ(collector->events().size(), 1u) << "refused, nothing cleared";
    EXPECT_EQ(client.post(collector->viewUrl("/view/clear?confirm=" + percentEncoded(name)), "", marker).status, 200);
    EXPECT_TRUE(collector->events().empty());
    EXPECT_TRUE(collector->requests().empty());
}

// Stores seven events and one configuration request, then follows the pages of three for each
// filter and compares the ids collected with the full list expected.
TEST_P(CollectorRecordsOn, PagesRunNewestFirstWithoutGapsOrRepeatsUnderEveryFilter)
{
    CurlClient client(caFile);
    // Record ids start at 1, so i = 0, 2, 4, 6 gives session "even" the ids 1, 3, 5, 7, and "odd"
    // gets 2, 4, 6. The configuration request after the loop becomes 8.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(client
                      .post(eventsUrl(), envelopeText(i % 2 ? "odd" : "even", "KAVLOR_PRAX_WARNING_DATA",
                                                      "2017-03-02T09:05:03", warning("w", std::to_string(i))))
                      .status,
                  200);
    ASSERT_EQ(client.get(configUrl()).status, 200);
    ASSERT_TRUE(collector->waitForRequests(8, 10s)) << "the view shows what is stored";

    struct Case {
        std::string query;
        std::vector<int> ids;  // newest first
    } cases[] = {
        {"", {8, 7, 6, 5, 4, 3, 2, 1}},
        {"&kind=event", {7, 6, 5, 4, 3, 2, 1}},
        {"&kind=config", {8}},
        {"&sessionKey=odd", {6, 4, 2}},
        {"&eventKey=KAVLOR_PRAX_WARNING_DATA&sessionKey=even", {7, 5, 3, 1}},
        {"&eventKey=none", {}},
        {"&kind=config&sessionKey=odd", {}},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        std::vector<int> seen;
        std::string before;
        // The longest list has 8 records and needs three pages; the bound ends the loop if "more"
        // never turned false.
        for (int pages = 0; pages < 10; ++pages) {
            auto json =
                nlohmann::json::parse(client.get(collector->viewUrl("/view/records?limit=3" + before + query)).body);
            // The latest id is that of the whole store, whatever the filter: a query that matches
            // nothing still gets 8.
            EXPECT_EQ(json["latest"], 8);
            for (const auto& record : json["records"])
                seen.push_back(record["id"].get<int>());
            if (!json["more"].get<bool>())
                break;
            // The next page starts below the last id seen. Without a filter the pages are 8 7 6,
            // then 5 4 3 with before=6, then 2 1 with before=3.
            before = "&before=" + std::to_string(seen.back());
        }
        // One comparison covers order, gaps and repeats, since each of them makes the collected
        // list differ.
        EXPECT_EQ(seen, expected);
    }
}

// What a stored record's query and headers hold is the compact JSON object the JSON library
// writes for them, whatever their bytes: files written before and after read the same.
TEST(CollectorStore, StoresQueryAndHeadersAsTheJsonLibraryWritesThem)
{
    // Holds a NUL in the middle, so its length is taken from the array. Read as a C string it
    // would end after "nul", with 12 of its 17 characters.
    const char controls[] = "tab\there\nnul\0end\x7f";
    // From harmless to awkward: no entries, quotes and backslashes, control characters, bytes that
    // are not UTF-8, and names that are broken or empty.
    const std::map<std::string, std::string> cases[] = {
        {},
        {{"content-type", "application/xml"}, {"x-kr-authentication", "fingerprint"}},
        {{"quote", "say \"hi\""}, {"back\\slash", "a\\b"}},
        {{"controls", std::string(controls, sizeof controls - 1)}, {"escape", "\x1b[31m"}},
        {{"utf-8", "gr\xc3\xbc\xc3\x9f \xe2\x80\xae"}, {"not utf-8", "caf\xe9 \xff\xfe"}},
        {{"\xc3", "a lone lead byte as a name"}, {"", "an empty name"}},
    };
    DatabaseFile file;
    {
        CollectorStore store(file.path());
        for (const auto& entries : cases) {
            Record record;
            // The same entries go into both columns, so one expected text serves for both.
            record.request.query = entries;
            record.request.headers = entries;
            store.add(record);
        }
    }
    SqliteDatabase database(file.path());
    // Ordered by id, the rows come back in the order of the cases, which the loop below relies on.
    auto stored = database.prepare("SELECT query, headers FROM requests ORDER BY id");
    for (const auto& entries : cases) {
        ASSERT_TRUE(stored.step());
        // Compact, with valid UTF-8 left as it is. The replace handler puts U+FFFD in place of
        // invalid bytes, as in "caf\xe9"; the library's default would throw on them.
        std::string expected = nlohmann::json(entries).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(stored.text(0), expected);
        EXPECT_EQ(stored.text(1), expected);
    }
}

// A database as the first version of the collector left it: requests and events, no
// report tables. Written out here rather than taken from the migration steps, so that the
// fixture stays what old files hold even if a step were edited.
void writeVersionOneDatabase(const std::string& path)
{
    SqliteDatabase database(path);
    // The version number is what the store goes by when it opens the file, so these statements
    // have to match version 1 and not today's tables.
    database.execute(
        "CREATE TABLE requests (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, received_at INTEGER NOT NULL,"
        " method TEXT NOT NULL, target TEXT NOT NULL, path TEXT NOT NULL, query TEXT NOT NULL, headers TEXT NOT NULL,"
        " body TEXT NOT NULL, status INTEGER NOT NULL, answer TEXT NOT NULL, reason TEXT NOT NULL,"
        " document TEXT NOT NULL);"
        "CREATE INDEX requests_by_kind ON requests (kind, id);"
        "CREATE TABLE events (request_id INTEGER PRIMARY KEY REFERENCES requests (id), namespace TEXT NOT NULL,"
        " session_key TEXT NOT NULL, event_key TEXT NOT NULL, event_date TEXT NOT NULL, payload TEXT NOT NULL);"
        "CREATE INDEX events_by_key ON events (event_key, request_id);"
        "CREATE INDEX events_by_session ON events (session_key, request_id);"
        "PRAGMA user_version = 1;");
    auto request = database.prepare("INSERT INTO requests VALUES (?1, 'event', 0, 'POST', '/events', '/events', '{}',"
                                    " '{}', '', 200, 'answered', '', '')");
    auto event = database.prepare("INSERT INTO events VALUES (?1, 'ns', ?2, ?3, '2017-03-02T09:05:03', ?4)");
    // The total is in seconds; the migration test expects it back as 2500 ms.
    const std::string startup = "<kavlorPRAXStartupData><startupTiming>"
                                "<event total=\"2.5\" item=\"1\" gap=\"0\" depth=\"0\">load</event>"
                                "</startupTiming></kavlorPRAXStartupData>";
    const std::string shutdown = "<kavlorPRAXShutdownData><functionUsage><function>toolbox/a.m</function>"
                                 "</functionUsage></kavlorPRAXShutdownData>";
    // Session s-1 starts, warns and stops. Session s-2 starts and never stops, and its warning is
    // malformed, so that the migration meets a payload it cannot read.
    struct Row {
        const char* session;
        const char* key;
        std::string payload;
    } rows[] = {{"s-1", "KAVLOR_PRAX_STARTUP_DATA", startup},
                {"s-1", "KAVLOR_PRAX_WARNING_DATA", warning("w:old", "kept")},
                {"s-1", "KAVLOR_PRAX_SHUTDOWN_DATA", shutdown},
                {"s-2", "KAVLOR_PRAX_STARTUP_DATA", startup},
                {"s-2", "KAVLOR_PRAX_WARNING_DATA", "<kavlorPRAXWarning><unclosed></kavlorPRAXWarning>"}};
    std::int64_t id = 0;
    for (const auto& row : rows) {
        // SQLite does not accept new values on a statement that has been stepped until it is
        // reset, so both statements are reset before each row.
        request.reset();
        request.bind(1, ++id).step();
        event.reset();
        // The event takes the id of the request inserted just before, which its foreign key refers
        // to.
        event.bind(1, id)
            .bind(2, std::string_view(row.session))
            .bind(3, std::string_view(row.key))
            .bind(4, row.payload);
        event.step();
    }
}

// A database as version 3 left it: today's tables with the two event indexes version 4
// dropped, without the facts' indexes version 5 made and the column version 6 added, and
// facts already filled.
void writeVersionThreeDatabase(const std::string& path)
{
    writeVersionOneDatabase(path);
    {
        CollectorStore filled(path);
    }
    SqliteDatabase database(path);
    database.execute("CREATE INDEX events_by_key ON events (event_key, request_id);"
                     "CREATE INDEX events_by_session ON events (session_key, request_id);"
                     "DROP INDEX timings_by_event; DROP INDEX functions_by_event; DROP INDEX problems_by_event;"
                     "DROP INDEX products_by_event; ALTER TABLE event_facts DROP COLUMN application;"
                     "PRAGMA user_version = 3;");
}

// The parameter is the function that writes the old file, so one test body serves each version.
class MigratedStore : public ::testing::TestWithParam<void (*)(const std::string&)> {};
// The names depend on the index. Another writer needs another name here, since googletest does not
// accept two tests of the same name.
INSTANTIATE_TEST_SUITE_P(FromVersion, MigratedStore,
                         ::testing::Values(&writeVersionOneDatabase, &writeVersionThreeDatabase),
                         [](const auto& info) { return info.index == 0 ? "One" : "Three"; });

// Writes an old file, opens a store on it, which migrates it, and checks the report, the key lists
// and finally the tables themselves.
TEST_P(MigratedStore, ReportsWhatTheFileHeldOnceAndListsItsKeys)
{
    TestDatabase file(StoreKind::Sqlite);
    // The old file has to be complete before the store is opened, because the migration happens on
    // opening.
    GetParam()(file.db());
    CollectorStore store(file.db());
    Report report = store.report({}, 10, 10);
    EXPECT_EQ(report.sessions.started, 2);
    EXPECT_EQ(report.sessions.stopped, 1);
    // s-2 has a start but no stop; s-1 has both.
    EXPECT_EQ(report.sessions.withoutStopKeys, std::vector<std::string>{"s-2"});
    ASSERT_EQ(report.phases.size(), 1u);
    EXPECT_EQ(report.phases[0].name, "load");
    // One timing from each of the two startup events, both 2.5 s, so the median is that value too.
    EXPECT_EQ(report.phases[0].count, 2);
    EXPECT_EQ(report.phases[0].median, 2500) << "in ms";
    ASSERT_EQ(report.functions.size(), 1u);
    EXPECT_EQ(report.functions[0].name, "toolbox/a.m");
    ASSERT_EQ(report.problems.size(), 1u) << "the malformed payload has no facts, and stops nothing";
    EXPECT_EQ(report.problems[0].lastMessage, "kept");
    // The event with the malformed payload is kept and counted, although it adds no problem to the
    // report.
    EXPECT_EQ(store.counts().events, 5u);
    EXPECT_EQ(store.eventKeys(), (std::vector<std::string>{"KAVLOR_PRAX_SHUTDOWN_DATA", "KAVLOR_PRAX_STARTUP_DATA",
                                                           "KAVLOR_PRAX_WARNING_DATA"}));
    // The last of the five events belongs to s-2, so it comes before s-1.
    EXPECT_EQ(store.sessionKeys(10), (std::vector<std::string>{"s-2", "s-1"})) << "latest event first";

    SqliteDatabase database(file.db());
    auto version = database.prepare("PRAGMA user_version");
    version.step();
    EXPECT_EQ(version.integer(0), storeSchemaVersion);
    auto facts = database.prepare("SELECT COUNT(*) FROM event_facts");
    facts.step();
    // Five events give five rows, the malformed one included. For the version 3 file, whose facts
    // were already there, this shows that they were not added again.
    EXPECT_EQ(facts.integer(0), 5) << "facts filled once";
    // The pattern finds the two dropped indexes on events and not requests_by_kind, which starts
    // differently.
    auto indexes = database.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'events_by_%'");
    indexes.step();
    EXPECT_EQ(indexes.integer(0), 0);
}

// Marks a database as one version above today's and expects the store to refuse it with an error
// that names the database and that version.
TEST_P(StoreOn, RefusesADatabaseOfANewerVersionAndNamesIt)
{
    TestDatabase database(GetParam());
    const bool sqlite = GetParam() == StoreKind::Sqlite;
    const std::string newer = std::to_string(storeSchemaVersion + 1);
    // SQLite keeps the number in the file itself, so an empty database can be marked directly.
    if (sqlite) {
        database.execute("PRAGMA user_version = " + newer);
    } else {
        {
            // In PostgreSQL the number sits in a table, so a store is opened and closed first to
            // create it.
            CollectorStore madeAtTodaysVersion(database.db());
        }
        database.execute("UPDATE store_version SET version = " + newer);
    }
    try {
        CollectorStore store(database.db());
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        // For PostgreSQL the error is compared with the name redactedDatabaseName gives, not with
        // the text used to connect.
        const std::string name = sqlite ? database.db() : redactedDatabaseName(database.db());
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("version " + newer), std::string::npos) << e.what();
    }
}

TEST_P(StoreOn, RefusesAStoreThatLacksATableOrColumnInOneLineNamingIt)
{
    const struct {
        const char* sql;
        const char* lacking;
    } cases[] = {
        {"DROP TABLE products", "lacks the table 'products'"},
        {"ALTER TABLE problems DROP COLUMN function_name", "lacks the column 'problems.function_name'"},
        {"ALTER TABLE requests RENAME COLUMN body TO bytes", "lacks the column 'requests.body'"},
    };
    for (const auto& [sql, lacking] : cases) {
        SCOPED_TRACE(sql);
        TestDatabase database(GetParam());
        {
            CollectorStore made(database.db());
        }
        database.execute(sql);
        const std::string name = GetParam() == StoreKind::Sqlite ? database.db() : redactedDatabaseName(database.db());
        try {
            CollectorStore store(database.db());
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "the database " + name + " " + lacking + " of schema version " +
                                                 std::to_string(storeSchemaVersion));
        }
    }
}

TEST(StoreSchema, TheColumnsCheckedAreEveryColumnOfANewStore)
{
    DatabaseFile file;
    {
        CollectorStore made(file.path());
    }
    SqliteDatabase database(file.path());
    std::vector<std::pair<std::string, std::vector<std::string>>> made;
    auto tables = database.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                   " ORDER BY rowid");
    while (tables.step()) {
        auto& [table, columns] = made.emplace_back(tables.text(0), std::vector<std::string>());
        auto info = database.prepare("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
        while (info.step())
            columns.push_back(info.text(0));
    }
    auto sorted = [](auto tables) {
        std::sort(tables.begin(), tables.end());
        return tables;
    };
    EXPECT_EQ(sorted(storeSchemaColumns()), sorted(made));
}

TEST(StoreSchema, CollectorsStartingTogetherOnANewFileAllStart)
{
    constexpr int trials = 5, collectors = 6;
    for (int trial = 0; trial < trials; ++trial) {
        DatabaseFile file;
        std::vector<std::thread> starting;
        std::vector<std::string> failures(collectors);
        for (int n = 0; n < collectors; ++n)
            starting.emplace_back([&, n] {
                try {
                    CollectorStore store(file.path());
                    Record record;
                    record.reason = "from " + std::to_string(n);
                    store.add(record);
                } catch (const std::exception& e) {
                    failures[n] = e.what();
                }
            });
        for (auto& thread : starting)
            thread.join();
        for (const auto& failure : failures)
            EXPECT_EQ(failure, "") << "trial " << trial;
        EXPECT_EQ(CollectorStore(file.path()).counts().refused, std::size_t{collectors});
    }
}

// Records of every kind, some with more facts of a table than one statement inserts.
std::vector<Record> mixedRecords(int count)
{
    // The records depend on n alone, so two calls with the same count give the same list. The kind
    // of payload follows n % 5, and n % 5 == 3 leaves it empty, which makes a refused record.
    std::vector<Record> records;
    for (int n = 0; n < count; ++n) {
        Record record;
        record.kind = Record::Kind::Event;
        // Fixed times one second apart, instead of the clock, keep the stored values the same from
        // run to run.
        record.request.receivedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'500'000'000 + n));
        record.request.query = {{"n", std::to_string(n)}};
        // Seven sessions against five kinds: within 35 records each session gets each kind once.
        const std::string session = "s-" + std::to_string(n % 7);
        std::string payload;
        switch (n % 5) {
        case 0:
            payload = "<kavlorPRAXStartupData><installationId>i" + std::to_string(n % 3) +
                      "</installationId><osPlatform>linux</osPlatform><startupTiming>";
            // n = 0, 15 and 30 get 40 phases, n = 5 and 10 get 2, so that long and short lists of
            // facts fall into one batch.
            for (int phase = 0; phase < (n % 3 == 0 ? 40 : 2); ++phase)
                payload += "<event total=\"" + std::to_string(n + phase) + "\" item=\"1\" gap=\"0\" depth=\"" +
                           std::to_string(phase % 2) + "\">p" + std::to_string(phase) + "</event>";
            payload += "</startupTiming></kavlorPRAXStartupData>";
            break;
        case 1:
            payload = "<kavlorPRAXShutdownData><products><product>A</product><product>B" + std::to_string(n) +
                      "</product></products><functionUsage>";
            // The same for functions: n = 6 gets 35 of them, n = 1 gets 3. The names repeat
            // between records, so the report has to add them up.
            for (int function = 0; function < (n % 3 == 0 ? 35 : 3); ++function)
                payload += "<function>toolbox/f" + std::to_string(function) + ".m</function>";
            payload += "</functionUsage></kavlorPRAXShutdownData>";
            break;
        case 2: payload = warning("w:" + std::to_string(n % 4), "message " + std::to_string(n)); break;
        case 4:
            payload = "<kavlorPRAXUnhandledError><errorId>e:1</errorId><errorMessage>bad " + std::to_string(n) +
                      "</errorMessage><functionName>f.m</functionName></kavlorPRAXUnhandledError>";
            break;
        default: break;
        }
        if (payload.empty()) {
            record.kind = Record::Kind::Refused;
            // The length is given because the text ends in a NUL: eight characters of "/events?",
            // the byte 0xff and the NUL make 10.
            record.request.target = std::string("/events?\xff\0", 10);
            record.reason = "refused " + std::to_string(n);
        } else {
            // Follows the order of the switch. The empty entry stands at index 3, which is never
            // read because those records took the other branch.
            const char* const keys[] = {"KAVLOR_PRAX_STARTUP_DATA", "KAVLOR_PRAX_SHUTDOWN_DATA",
                                        "KAVLOR_PRAX_WARNING_DATA", "", "KAVLOR_PRAX_ERROR_DATA"};
            record.event = decodeEnvelope(envelopeText(session, keys[n % 5], "2017-03-02T09:05:03", payload));
        }
        records.push_back(std::move(record));
    }
    return records;
}

TEST_P(StoreOn, ClearsWhileAnotherCollectorStoresIntoTheSameDatabase)
{
    TestDatabase database(GetParam());
    CollectorStore clearing(database.db());
    constexpr int clears = 40, recordsPerBatch = 20;
    std::mutex mutex;
    std::condition_variable stored;
    bool done = false;
    int batches = 0;
    std::string writerFailure;
    std::thread writer([&] {
        try {
            CollectorStore writing(database.db());
            const std::vector<Record> records = mixedRecords(recordsPerBatch);
            for (;;) {
                std::vector<Record> batch = records;
                writing.add(batch);
                std::lock_guard<std::mutex> lock(mutex);
                ++batches;
                stored.notify_all();
                if (done)
                    return;
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex);
            writerFailure = e.what();
            stored.notify_all();
        }
    });
    std::vector<std::string> failures;
    for (int n = 0; n < clears; ++n) {
        {
            // Each clear starts while the writer is between its batches, and goes on as it writes.
            std::unique_lock<std::mutex> lock(mutex);
            const int seen = batches;
            ASSERT_TRUE(stored.wait_for(lock, 30s, [&] { return batches > seen || !writerFailure.empty(); }));
        }
        try {
            clearing.clear();
        } catch (const std::runtime_error& e) {
            failures.push_back(e.what());
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    writer.join();
    EXPECT_EQ(writerFailure, "");
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << clears
                                  << " clears failed, the first: " << failures.front();
    // What was stored after the last clear is whole: every event with its facts.
    EXPECT_EQ(clearing.counts().requests % recordsPerBatch, 0u) << "batches are kept or deleted whole";
    EXPECT_EQ(clearing.report({}, 1'000, 1'000).span.events, static_cast<std::int64_t>(clearing.counts().events));
}

// Stores the same 150 records twice, in batches and one at a time, and compares the ids, what a
// newly opened store reads back, and for SQLite the tables row by row.
TEST_P(StoreOn, RecordsStoredInBatchesOfAnySizeReadAsStoredOneByOne)
{
    TestDatabase batched(GetParam()), single(GetParam());
    std::vector<Record> records = mixedRecords(150);
    std::vector<std::int64_t> batchedIds, singleIds;
    {
        CollectorStore store(batched.db());
        std::size_t first = 0;
        // A single record, sizes just below, at and above 32, and a larger rest; together they
        // make 150.
        for (std::size_t size : {1, 31, 32, 33, 53}) {
            // A copy, because add writes the new ids into the records it is given, and the
            // originals are stored again below.
            std::vector<Record> batch(records.begin() + first, records.begin() + first + size);
            store.add(batch);
            for (const auto& record : batch)
                batchedIds.push_back(record.id);
            first += size;
        }
        // Keeps the sizes and the number of records in step: a changed size would leave records
        // out or run past the end.
        ASSERT_EQ(first, records.size());
    }
    {
        CollectorStore store(single.db());
        for (const auto& record : records)
            singleIds.push_back(store.add(record));
    }
    EXPECT_EQ(batchedIds, singleIds);
    EXPECT_EQ(batchedIds.back(), 150);

    // Opens its own store after the writing ones are closed, so it sees what the database holds
    // and nothing kept in memory.
    auto readBack = [](const TestDatabase& database) {
        CollectorStore store(database.db());
        std::vector<std::string> lines;
        store.forEach({}, [&](const Record& record) { lines.push_back(recordJson(record).dump()); });
        constexpr std::size_t everything = 1'000;
        lines.push_back(reportJson(store.report({}, everything, everything)).dump());
        lines.push_back(nlohmann::json(store.eventKeys()).dump());
        lines.push_back(nlohmann::json(store.sessionKeys(everything)).dump());
        return lines;
    };
    const auto fromBatches = readBack(batched);
    // 150 records plus one line each for the report, the event keys and the session keys. It
    // guards against two readings that are equal because both are empty.
    EXPECT_EQ(fromBatches.size(), 153u);
    EXPECT_EQ(fromBatches, readBack(single));

    if (GetParam() == StoreKind::Sqlite) {
        // Row for row, rowids too, in every table.
        SqliteDatabase database(batched.db());
        // Attaching the second file lets one statement compare tables of both databases.
        database.execute("ATTACH DATABASE '" + single.db() + "' AS single");
        for (const char* table :
             {"requests", "events", "event_facts", "products", "timings", "functions", "problems"}) {
            // EXCEPT finds rows of the first table that the second lacks, but not the reverse, so
            // each pair is compared in both directions.
            for (const auto& [from, to] : {std::pair{"main", "single"}, std::pair{"single", "main"}}) {
                // The rowid is selected too, so facts inserted in another order count as a
                // difference even when their contents agree.
                auto differing =
                    database.prepare(std::string("SELECT COUNT(*) FROM (SELECT rowid, * FROM ") + from + "." + table +
                                     " EXCEPT SELECT rowid, * FROM " + to + "." + table + ")");
                ASSERT_TRUE(differing.step());
                EXPECT_EQ(differing.integer(0), 0) << table << " in " << from;
            }
        }
    }
}

// Feeds one phase with twenty known values and two problems with known messages, then checks the
// numbers the report derives from them.
TEST_P(StoreOn, ReportsQuantilesByNearestRankAndProblemsByTheirLastMessage)
{
    TestDatabase database(GetParam());
    CollectorStore store(database.db());
    // The event key is the startup one even for warnings and errors, so the problems expected
    // below have to be recognised by their payload.
    auto add = [&](const std::string& session, const std::string& payload) {
        Record record;
        record.kind = Record::Kind::Event;
        record.event =
            decodeEnvelope(envelopeText(session, "KAVLOR_PRAX_STARTUP_DATA", "2017-03-02T09:05:03", payload));
        store.add(record);
    };
    // Twenty values 1..20 s of one phase: q1 5, median 10, q3 15, p95 19.
    for (int value = 20; value >= 1; --value)
        add("s", "<kavlorPRAXStartupData><startupTiming><event total=\"" + std::to_string(value) +
                     "\" item=\"0\" gap=\"0\" depth=\"0\">phase</event><event total=\"x\" item=\"0\" gap=\"0\""
                     " depth=\"0\">unreadable</event></startupTiming></kavlorPRAXStartupData>");
    // The same id from two sessions has to become one problem with a count of 2, not two problems.
    add("a", warning("w:1", "first"));
    add("b", warning("w:1", "second"));
    add("c", "<kavlorPRAXUnhandledError><errorId>e:1</errorId><errorMessage>bad</errorMessage>"
             "</kavlorPRAXUnhandledError>");
    Report report = store.report({}, 10, 10);
    // Each of the twenty payloads also has a phase "unreadable" with the total "x"; it must not
    // appear, not even with a count of 0.
    ASSERT_EQ(report.phases.size(), 1u) << "a timing that is not a number is left out";
    const auto& phase = report.phases[0];
    EXPECT_EQ(phase.count, 20);
    // By nearest rank the value is the one at position p × 20, rounded up: 5, 10, 15 and 19 for
    // 0.25, 0.5, 0.75 and 0.95. No values are averaged, so the median is 10 s and not 10.5 s. The
    // values were stored from 20 down to 1, so the order of arrival cannot give this result.
    EXPECT_EQ(std::vector<double>({phase.minimum, phase.lowerQuartile, phase.median, phase.upperQuartile,
                                   phase.percentile95, phase.maximum}),
              std::vector<double>({1000, 5000, 10000, 15000, 19000, 20000}))
        << "seconds sent, ms reported";
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(report.problems[0].id, "w:1");
    // w:1 was seen twice and e:1 once, and w:1 is expected first.
    EXPECT_EQ(report.problems[0].count, 2);
    // The message comes from the later of the two events, the one of session b.
    EXPECT_EQ(report.problems[0].lastMessage, "second");
    EXPECT_EQ(report.problems[1].kind, "error");
}

}  // namespace
}  // namespace krprax::collector::test
