// SPDX-License-Identifier: MIT
// Not a timed test: 100,000 events posted by several clients at once must all be stored
// once, and the collector's memory must stay bounded while they arrive.
#include "CollectorFixture.hpp"
#include "support/TemporaryFolder.hpp"

#include "collector/records/decodeEnvelope.hpp"
#include "collector/store/CollectorStore.hpp"
#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace krprax::collector::test {
namespace {

// Resident set of this process (VmRSS), or its peak (VmHWM), in KiB.
long residentKibibytes(const char* field = "VmRSS:")
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Starts the peak resident set anew from the current one; false where the kernel refuses.
bool resetPeakResidentSet()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    return static_cast<bool>(clear);
}

// A GET whose answer is counted, not kept. A stalled one reads nothing of its body once
// its header is in, until `release` is set.
struct Download {
    long status = 0;
    std::size_t bytes = 0;
    bool stalled = false;
    std::atomic<bool>* release = nullptr;
    std::function<void()> headerIn;
};

void download(const std::string& url, const std::string& caFile, Download& result)
{
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 300'000L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 16 * 1024L);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result);
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void* data) {
            auto& download = *static_cast<Download*>(data);
            if (download.stalled)
                return std::size_t{CURL_WRITEFUNC_PAUSE};
            download.bytes += size * count;
            return size * count;
        });
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &result);
    curl_easy_setopt(
        handle, CURLOPT_HEADERFUNCTION, +[](char* line, std::size_t size, std::size_t count, void* data) {
            auto& download = *static_cast<Download*>(data);
            if (size * count == 2 && line[0] == '\r' && download.headerIn)
                download.headerIn();
            return size * count;
        });
    // Called about once a second, also while paused: the way a stalled reader lets go.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &result);
    curl_easy_setopt(
        handle, CURLOPT_XFERINFOFUNCTION, +[](void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            auto& download = *static_cast<Download*>(data);
            return download.release && *download.release ? 1 : 0;
        });
    curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(handle);
}

// Whatever is stored, and however slowly a stream is read, what the view serves is
// bounded in bytes: 20 stored events of 7 MB, a page asked for 1,000 of them, the whole
// download, and four stream readers that read nothing while 8 more arrive.
TEST(CollectorLoad, ServesLargeRecordsAndSlowStreamReadersWithinBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under a sanitizer the bound is not checked (below): fewer records still pass a page's
    // byte bound and a reader's backlog bound, in a quarter of the time.
    constexpr int stored = 5, streamed = 4, readers = 4;
#else
    constexpr int stored = 20, streamed = 8, readers = 4;
#endif
    // Peak growth allowed for one answer: the byte bound of a page (4 MiB) plus the one
    // record past it, as text, tree and JSON. Built whole, the page took 20 times that.
    // The server's threads each read requests into a heap arena of their own, which keeps
    // what the largest of them took (a 7 MB post, about 20 MiB) once freed: up to 4 of those.
    constexpr long boundKibibytes = 224 * 1024;
    krprax::test::TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("large.sqlite");
    const std::string envelope = envelopeText("large", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03",
                                              "<kavlorPRAXWarning><warningId>big</warningId><warningMessage>" +
                                                  std::string(7 << 20, 'a') + "</warningMessage></kavlorPRAXWarning>");
    {
        CollectorStore store(options.database);
        Record record;
        record.kind = Record::Kind::Event;
        record.status = 200;
        record.request.body = envelope;
        record.event = decodeEnvelope(envelope);
        for (int n = 0; n < stored; ++n)
            store.add(record);
    }
    Collector collector(options);
    collector.writeCaFile(folder.file("ca.pem"));
    const std::string ca = folder.file("ca.pem");
    if (!resetPeakResidentSet())
        GTEST_SKIP() << "the kernel does not let this process reset its peak resident set";

    long baseline = residentKibibytes();
    auto expectPeakWithinBound = [&](const char* what) {
        long peak = residentKibibytes("VmHWM:");
        std::cout << what << ": peak " << peak - baseline << " KiB above the " << baseline << " KiB before\n";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        (void)boundKibibytes;  // a sanitizer's own memory says nothing about the collector's
#else
        EXPECT_LT(peak - baseline, boundKibibytes) << what;
#endif
        resetPeakResidentSet();
        baseline = residentKibibytes();
    };
    Download page;
    download(collector.viewUrl("/view/records?limit=1000"), ca, page);
    EXPECT_EQ(page.status, 200);
    expectPeakWithinBound("a page asked for 1000");
    Download all;
    download(collector.viewUrl("/events.jsonl"), ca, all);
    EXPECT_EQ(all.status, 200);
    EXPECT_GT(all.bytes, std::size_t{stored} * (7 << 20));
    expectPeakWithinBound("the whole download");

    std::atomic<bool> release{false};
    std::mutex mutex;
    std::condition_variable changed;
    int connected = 0;
    std::vector<Download> stalls(readers);
    std::vector<std::thread> stalled;
    for (auto& stall : stalls) {
        stall.stalled = true;
        stall.release = &release;
        stall.headerIn = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            ++connected;
            changed.notify_all();
        };
        stalled.emplace_back([&] { download(collector.viewUrl("/view/stream?after=1000000"), ca, stall); });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return connected == readers; }));
    }
    CurlClient client(ca, std::chrono::seconds(60));
    for (int n = 0; n < streamed; ++n)
        ASSERT_EQ(client.post(collector.udcBaseUrl() + "/events", envelope).status, 200);
    ASSERT_TRUE(collector.waitForEvents(stored + streamed, 60s));
    EXPECT_TRUE(collector.waitForDroppedStreamReaders(readers, 60s));
    EXPECT_EQ(collector.droppedStreamReaders(), std::size_t{readers});
    expectPeakWithinBound("four stalled stream readers");
    release = true;
    collector.stop();
    for (auto& thread : stalled)
        thread.join();
}

TEST(CollectorLoad, StoresEveryEventOfConcurrentClientsOnceWithinBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under a sanitizer only the counts are checked (below), and eight clients at once race
    // the same way with a fifth of the events at a fifth of the time.
    constexpr int clients = 8, perClient = 2'500, warmUp = 1'000;
#else
    constexpr int clients = 8, perClient = 12'500, warmUp = 1'000;
#endif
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

    ASSERT_TRUE(collector.waitForEvents(clients * perClient, 60s));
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
