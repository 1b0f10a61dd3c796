// SPDX-License-Identifier: MIT
// The collector stays up and its records stay its user's: no request ends it, whatever is
// stored; the view asks for its secret; what cannot be stored is told and counted.
#include "CollectorFixture.hpp"
#include "support/TemporaryFolder.hpp"

#include "collector/console/formatReport.hpp"
#include "collector/records/decodeEnvelope.hpp"
#include "collector/store/CollectorStore.hpp"
#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

namespace krprax::collector::test {
namespace {

using krprax::test::TemporaryFolder;

// Used both to size the refused body and to step through the file, so it has to match the page
// size the store's files really have.
constexpr std::size_t pageBytes = 4096;  // SQLite's default page size

// A database of three records: an event, a configuration request, and a refused request
// whose body fills overflow pages with 'Z' (no other record holds that letter).
void fillDatabase(const std::string& path)
{
    // The store is closed when this function returns, which lets the callers change the file's
    // bytes or take its lock.
    CollectorStore store(path);
    Record event;
    event.kind = Record::Kind::Event;
    event.status = 200;
    event.request.headers = {{"content-type", "application/xml"}};
    event.event =
        decodeEnvelope(envelopeText("s-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()));
    store.add(event);
    // Has neither an event nor a body; it makes the listing hold a record of another kind.
    Record config;
    config.kind = Record::Kind::Config;
    config.status = 200;
    store.add(config);
    Record refused;
    refused.status = 400;
    // 65,536 letters cannot fit into one page, so SQLite keeps most of them on overflow pages that
    // hold nothing else but a link.
    refused.request.body.assign(16 * pageBytes, 'Z');
    store.add(refused);
}

// Breaks the chain of every overflow page of the refused record's body, as a damaged disk
// would: reading that record fails with "database disk image is malformed".
void damageOverflowPages(const std::string& path)
{
    // The whole file is read, changed in memory and written back. This needs the database closed,
    // since SQLite would not notice the change under an open connection.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t damaged = 0;
    // Starts at the second page: the first holds the file header and the schema, and damage there
    // could keep the database from opening at all.
    for (std::size_t page = pageBytes; page + pageBytes <= bytes.size(); page += pageBytes) {
        // An overflow page starts with four bytes for the number of the next one; the rest is
        // content. For the page at 8192 the search starts at 8196, and a result of 12288 or more,
        // npos included, means that its content is 'Z' throughout. A last page that is partly
        // filled does not match.
        if (bytes.find_first_not_of('Z', page + 4) >= page + pageBytes) {
            // The link becomes page 4,294,967,295, which the file does not have. Four bytes
            // replace four, so the later pages keep their places.
            bytes.replace(page, 4, "\xff\xff\xff\xff");
            ++damaged;
        }
    }
    // Without a match the test would run on a sound database. The assertion returns from this
    // helper only, before the file is rewritten.
    ASSERT_GT(damaged, 0u);
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // collector opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every resource of the view. The stream never ends: its client gives up after a while.
const char* const viewResources[] = {
    "/", "/view/records", "/view/facets", "/view/report", "/events.jsonl", "/view/stream?after=0"};

// Fills a fresh database for each kind of damage, damages it before the collector starts, and
// fetches each view resource. Afterwards an event is posted to show that the same collector still
// accepts and counts.
TEST(CollectorStaysUp, AnswersEveryViewResourceOverRecordsItCannotReadAndGoesOn)
{
    struct Case {
        const char* damage;
        const char* sql;       // run on the stored records; none: pages are damaged
        bool recordsReadable;  // the fields are read around, the page cannot be
    } cases[] = {
        {"headers not an object", "UPDATE requests SET headers = '[1, 2]' WHERE kind = 'event'", true},
        {"headers not JSON", "UPDATE requests SET headers = 'not json' WHERE kind = 'event'", true},
        {"query of numbers", "UPDATE requests SET query = '{\"a\": 1}', headers = '\"x\"'", true},
        {"damaged page", nullptr, false},
    };
    // A case without a statement is the one whose pages are damaged in the file itself.
    for (const auto& [damage, sql, recordsReadable] : cases) {
        SCOPED_TRACE(damage);
        TemporaryFolder folder;
        CollectorOptions options;
        options.database = folder.file("damaged.sqlite");
        fillDatabase(options.database);
        if (sql)
            SqliteDatabase(options.database).execute(sql);
        else
            damageOverflowPages(options.database);

        Collector collector(options);
        collector.writeCaFile(folder.file("ca.pem"));
        CurlClient client(folder.file("ca.pem"));
        // The stream is read by a client of its own that gives up after 500 ms; what arrived until
        // then is still in the result and can be searched.
        CurlClient streamClient(folder.file("ca.pem"), std::chrono::milliseconds(500));
        for (const char* resource : viewResources) {
            SCOPED_TRACE(resource);
            bool stream = std::string(resource).find("stream") != std::string::npos;
            CurlResult result = (stream ? streamClient : client).get(collector.viewUrl(resource));
            bool readsRecords =
                stream || std::string(resource) == "/view/records" || std::string(resource) == "/events.jsonl";
            // The stream answers 200 even over the damaged page. The trouble is told inside the
            // body, as an event named failure in place of the records.
            if (stream) {
                EXPECT_EQ(result.status, 200);
                EXPECT_NE(result.body.find(recordsReadable ? "event: record" : "event: failure"), std::string::npos)
                    << result.body.substr(0, 300);
            } else {
                // The condition covers both terms before the question mark: over the damaged page
                // /view/records and /events.jsonl answer 500, while /view/report, /view/facets and
                // the page itself still answer 200.
                EXPECT_EQ(result.status, readsRecords && !recordsReadable ? 500 : 200) << result.body.substr(0, 300);
            }
            // SQLite's own message has to reach the reader, in the stream as well as in the two
            // listings.
            if (readsRecords && !recordsReadable) {
                EXPECT_NE(result.body.find("malformed"), std::string::npos) << result.body.substr(0, 300);
            }
        }
        if (recordsReadable) {
            auto page = nlohmann::json::parse(client.get(collector.viewUrl("/view/records")).body);
            EXPECT_EQ(page["records"].size(), 3u) << "every record listed, its unreadable fields left out";
        }
        // Still collecting, and still streaming what arrives.
        ASSERT_EQ(client
                      .post(collector.udcBaseUrl() + "/events",
                            envelopeText("s-2", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()))
                      .status,
                  200);
        // One event comes from fillDatabase and one was just posted, so 2 is reached only if the
        // count includes what was stored before the start.
        EXPECT_TRUE(collector.waitForEvents(2, 10s));
    }
}

TEST(CollectorStaysUp, TheViewAsksForItsSecretAndTheServiceEndpointsDoNot)
{
    Collector collector;
    TemporaryFolder folder;
    collector.writeCaFile(folder.file("ca.pem"));
    CurlClient client(folder.file("ca.pem"));
    EXPECT_EQ(collector.viewUrl().size(), collector.baseUrl().size() + 2 + 6 + 32) << collector.viewUrl();
    for (const char* resource : viewResources) {
        SCOPED_TRACE(resource);
        std::string separator = std::string(resource).find('?') == std::string::npos ? "?" : "&";
        EXPECT_EQ(client.get(collector.baseUrl() + resource).status, 403);
        EXPECT_EQ(client.get(collector.baseUrl() + resource + separator + "token=").status, 403);
        EXPECT_EQ(
            client.get(collector.baseUrl() + resource + separator + "token=0123456789abcdef0123456789abcdef").status,
            403);
        if (std::string(resource).find("stream") == std::string::npos) {
            EXPECT_EQ(client.get(collector.viewUrl(resource)).status, 200);
        }
    }
    EXPECT_EQ(client.post(collector.baseUrl() + "/view/clear", "", {{"x-krprax-view", "clear"}}).status, 403);
    EXPECT_EQ(client.post(collector.viewUrl("/view/clear?confirm=:memory:"), "", {{"x-krprax-view", "clear"}}).status,
              200);
    EXPECT_EQ(client
                  .post(collector.udcBaseUrl() + "/events",
                        envelopeText("s", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()))
                  .status,
              200);
    EXPECT_EQ(client.get(collector.praxBaseUrl() + "/kavlor/prax").status, 200);
    EXPECT_NE(Collector().viewUrl(), collector.viewUrl()) << "each collector makes its own";
}

// Covers two refusals at start: another connection holds the write lock, and the database path is
// a symbolic link.
TEST(CollectorStaysUp, RefusesToStartOnADatabaseItCannotWriteOrThatIsALink)
{
    TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("locked.sqlite");
    // Keeps the failing start short: the collector gives up on the lock after 100 ms.
    options.storeLockWait = std::chrono::milliseconds(100);
    fillDatabase(options.database);
    SqliteDatabase holder(options.database);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write. The file can still be read, so the collector has to try a write to notice.
    holder.execute("BEGIN IMMEDIATE");
    try {
        Collector collector(options);
        FAIL() << "started on a database it cannot write";
    } catch (const std::runtime_error& e) {
        // The message has to name the file, so that whoever starts the collector knows which one
        // is meant.
        EXPECT_NE(std::string(e.what()).find(options.database + " cannot be written"), std::string::npos) << e.what();
    }
    holder.execute("ROLLBACK");

    std::filesystem::create_directory(folder.path() / "elsewhere");
    // The target comes first and the link second. The target does not exist, so opening through
    // the link would create it, which is what the last check looks for.
    std::filesystem::create_symlink(folder.path() / "elsewhere" / "chosen.sqlite", folder.path() / "link.sqlite");
    options.database = folder.file("link.sqlite");
    EXPECT_THROW(Collector collector(options), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere" / "chosen.sqlite"))
        << "created where the link points";
}

TEST(CollectorStaysUp, ARecordThatCannotBeStoredIsToldWithItsReasonCountedAndTheNextOneStored)
{
    TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("store.sqlite");
    options.storeLockWait = std::chrono::milliseconds(100);
    Collector collector(options);
    std::mutex mutex;
    std::vector<std::string> failures;
    collector.onStoreFailure([&](const Record& record, const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(std::string(kindName(record.kind)) + ": " + reason);
    });
    collector.writeCaFile(folder.file("ca.pem"));
    CurlClient client(folder.file("ca.pem"));
    auto post = [&] {
        return client
            .post(collector.udcBaseUrl() + "/events",
                  envelopeText("s", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()))
            .status;
    };

    SqliteDatabase holder(options.database);
    holder.execute("BEGIN IMMEDIATE");
    EXPECT_EQ(post(), 503) << "a 200 means stored";
    EXPECT_EQ(collector.storeFailures(), 1u);
    holder.execute("ROLLBACK");
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], "event: store: database is locked");
    }
    EXPECT_EQ(post(), 200);
    EXPECT_EQ(collector.events().size(), 1u);
    EXPECT_EQ(collector.storeFailures(), 1u);
}

TEST(CollectorStaysUp, TheViewAnswersWhileTheStoreWaitsForTheWriteLock)
{
    TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("waiting.sqlite");
    options.storeLockWait = std::chrono::seconds(3);
    Collector collector(options);
    std::atomic<bool> gaveUp{false};
    collector.onStoreFailure([&](const Record&, const std::string&) { gaveUp = true; });
    collector.writeCaFile(folder.file("ca.pem"));
    CurlClient client(folder.file("ca.pem"));

    SqliteDatabase holder(options.database);
    holder.execute("BEGIN IMMEDIATE");
    // Answered once stored: the post waits for the writer, which waits up to 3 s for the
    // lock; the view reads its own connection meanwhile.
    auto posted = std::async(std::launch::async, [&] {
        CurlClient poster(folder.file("ca.pem"));
        return poster
            .post(collector.udcBaseUrl() + "/events",
                  envelopeText("s", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()))
            .status;
    });
    for (const char* resource : {"/view/records", "/view/facets", "/view/report", "/events.jsonl"})
        EXPECT_EQ(client.get(collector.viewUrl(resource)).status, 200) << resource;
    EXPECT_FALSE(gaveUp) << "the view waited as long as the store";
    holder.execute("ROLLBACK");
    EXPECT_EQ(posted.get(), 200) << "stored once the lock is free";
    EXPECT_EQ(collector.events().size(), 1u);
}

// Stores a warning whose id and message hold characters that act on a terminal, and looks at the
// text formatReport makes of it.
TEST(CollectorStaysUp, TheReportEscapesWhatTheConsoleEscapes)
{
    // An in-memory database lasts as long as its connection, so there is no file to remove.
    CollectorStore store(":memory:");
    Record record;
    record.kind = Record::Kind::Event;
    // The literal is split after \x9b because a hexadecimal escape takes all hex digits that
    // follow, and the 2 of "2J" would become part of it. The bytes are UTF-8 for U+009B, which
    // starts a terminal control sequence, and U+202E, which reverses the text direction.
    record.event = decodeEnvelope(
        envelopeText("s", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03",
                     "<kavlorPRAXWarning><warningId>id\xc2\x9b"
                     "2J</warningId><warningMessage>invoice.\xe2\x80\xaetxt.exe</warningMessage></kavlorPRAXWarning>"));
    store.add(record);
    std::string report = formatReport(store.report({}, 10, 10));
    EXPECT_NE(report.find("id\\u009b2J"), std::string::npos) << report;
    EXPECT_NE(report.find("invoice.\\u202etxt.exe"), std::string::npos) << report;
    // Finding the escaped form is not enough: the raw bytes could also be printed at another place
    // in the report.
    for (const char* raw : {"\xc2\x9b", "\xe2\x80\xae"})
        EXPECT_EQ(report.find(raw), std::string::npos) << report;
}

}  // namespace
}  // namespace krprax::collector::test
