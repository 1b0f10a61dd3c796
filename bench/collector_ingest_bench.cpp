// SPDX-License-Identifier: MIT
// The collector's ingest: warnings posted over HTTPS by 8 and by 64 clients at once into a
// collector that stores them in its SQLite file, or in PostgreSQL, each answered only once
// its record is committed (p99_ms: the answer time's 99th percentile, each client's
// averaged); and, in-process, the
// store's cost per record beside appending the same record as one JSON line to a file
// (all --jsonl did before there was a store). Also the view's first page with 100,000
// events stored. The PostgreSQL rows run on a server of the benchmark's own, with commits
// that wait for the disk, where the server is installed.
#include "collector/Collector.hpp"
#include "collector/json/JsonLinesFile.hpp"
#include "collector/json/recordJson.hpp"
#include "collector/records/decodeEnvelope.hpp"
#include "collector/store/CollectorStore.hpp"
#include "collector/store/StoreWriter.hpp"
#include "support/PostgresServer.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace krprax::collector;

// Measures what it costs to take in, store and read back warning records, from posts over HTTPS
// down to single store calls. main() makes a scratch folder, starts the collectors and registers
// the PostgreSQL rows before the benchmarks run; the other rows are registered during static
// initialization. Records come from one generator: envelope() builds the posted XML and
// storedRecord() decodes that same XML, so the HTTPS rows and the in-process rows work on like
// data. The benchmark functions share this folder and the collectors below, which main() sets up
// first and takes down last.
std::filesystem::path folder;

std::string envelope(int n)
{
    // The numbers repeat: warnings cycle through 50 identifiers and sessions through 8. For n = 57
    // the warning is deprecated7 and the session bench-session-1.
    std::string payload = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavlorPRAXWarning>\n"
                          "    <installationId>bench-installation</installationId>\n"
                          "    <warningId>Kestrelon:toolbox:deprecated" +
                          std::to_string(n % 50) +
                          "</warningId>\n"
                          "    <warningMessage>This function will be removed in a future release.</warningMessage>\n"
                          "</kavlorPRAXWarning>\n";
    std::string escaped;
    // The payload is itself XML but travels as the text of eventData, so its markup is escaped to
    // keep the outer parser from reading it as elements. The fixed text above holds no ampersand,
    // so none is handled. The std::string in the last branch gives the whole conditional that
    // type.
    for (char c : payload)
        escaped += c == '<'    ? "&lt;"
                   : c == '>'  ? "&gt;"
                   : c == '"'  ? "&quot;"
                   : c == '\n' ? "&#10;"
                               : std::string(1, c);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ns2:Events xmlns:ns2=\"com.kavlor.udc.events\">\n"
           "    <ns2:Event>\n        <sessionKey>bench-session-" +
           std::to_string(n % 8) +
           "</sessionKey>\n"
           "        <eventKey>KAVLOR_PRAX_WARNING_DATA</eventKey>\n        <eventDate>2017-03-02T09:05:03</eventDate>\n"
           "        <eventData>" +
           escaped + "</eventData>\n    </ns2:Event>\n</ns2:Events>\n";
}

Record storedRecord(int n)
{
    Record record;
    record.kind = Record::Kind::Event;
    record.status = 200;
    record.request.method = "POST";
    record.request.path = "/udc/service/v1/events";
    record.request.headers = {{"content-type", "application/xml"}, {"x-kr-authentication", "bench-key"}};
    // Decoded from the envelope rather than filled in by hand, so the event has the shape that
    // decoding gives a posted one.
    record.event = decodeEnvelope(envelope(n));
    return record;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    // libcurl takes a count smaller than it offered as a write error and fails the transfer.
    // Without this callback it would print response bodies to standard output, among the
    // benchmark's results.
    return size * count;
}

// One libcurl handle per benchmark thread, its connection kept.
struct Poster {
    explicit Poster(const std::string& caFile) : handle(curl_easy_init())
    {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
        // Keeps libcurl from using signals, which act on the whole process and are unsuitable with
        // many threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // An empty string turns proxies off, including one named by the environment, so requests
        // go straight to the collector.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    }
    ~Poster() { curl_easy_cleanup(handle); }
    // Posts the body, or sends a GET when it is null. True needs both a finished transfer and
    // status 200: libcurl also returns CURLE_OK for an answer such as 500.
    bool perform(const std::string& url, const std::string* body)
    {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        if (body) {
            // libcurl keeps this pointer and doesn't copy the text, so the body must outlive the
            // transfer. Setting it also makes the request a POST.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        long status = 0;
        bool ok = curl_easy_perform(handle) == CURLE_OK;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return ok && status == 200;
    }
    CURL* handle;
};

std::unique_ptr<Collector> ingestCollector, postgresCollector;
std::unique_ptr<krprax::test::PostgresServer> postgres;

// The collector is made in main(), before any benchmark thread runs.
void ingestOverHttps(benchmark::State& state, const std::unique_ptr<Collector>& collector, const char* caFile)
{
    std::string body = envelope(state.thread_index());
    // Made before the timed loop, but the connection opens only with the first post, so that
    // sample includes the TLS handshake.
    Poster poster((folder / caFile).string());
    std::string url = collector->udcBaseUrl() + "/events";
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!poster.perform(url, &body))
            state.SkipWithError("a post failed");
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    if (!milliseconds.empty()) {
        // The index stays below the size for a non-empty vector: 200 samples give index 198, the
        // 199th smallest, and a single sample gives index 0. With no samples there would be
        // nothing to point at, hence the check.
        auto p99 = milliseconds.begin() + static_cast<std::ptrdiff_t>(milliseconds.size() * 99 / 100);
        // Puts just this one element in its sorted place, which is enough here and cheaper than a
        // full sort.
        std::nth_element(milliseconds.begin(), p99, milliseconds.end());
        state.counters["p99_ms"] = benchmark::Counter(*p99, benchmark::Counter::kAvgThreads);
    }
}

void storeInSqlite(benchmark::State& state)
{
    // The function can run several times while the iteration count is sought; removing the file
    // starts each run with an empty store.
    std::filesystem::remove((folder / "store.sqlite").string());
    CollectorStore store((folder / "store.sqlite").string());
    Record record = storedRecord(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.add(record));
    state.SetItemsProcessed(state.iterations());
}

// As the collector's writer stores: batches of its batch count, one transaction each.
void storeBatched(benchmark::State& state, const std::string& database)
{
    // Opens the database as it is given; a caller that wants it empty clears it first, as
    // storeInSqliteBatched() does.
    CollectorStore store(database);
    std::vector<Record> batch(StoreWriter::Limits().batchCount, storedRecord(0));
    for (auto _ : state)
        store.add(batch);
    // Counts records, not batches, so the rate compares with the rows that store one record per
    // iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}

void appendJsonLines(benchmark::State& state)
{
    std::filesystem::remove(folder / "records.jsonl");
    JsonLinesFile file((folder / "records.jsonl").string());
    Record record = storedRecord(0);
    for (auto _ : state) {
        record.id += 1;
        // The record is turned into text inside the loop, so the row includes that cost as well as
        // the write.
        file.append(recordLine(record));
    }
    state.SetItemsProcessed(state.iterations());
}

// The database of 100,000 stored events that the page and the report read, filled once: a
// benchmark function runs more than once (to find its iteration count, per repetition).
const std::string& pageDatabase()
{
    // The static's initializer runs on the first call, from whichever benchmark comes first, and
    // before its timed loop. The store is closed when the lambda returns, so readers open a
    // finished file.
    static const std::string path = [] {
        std::string file = (folder / "page.sqlite").string();
        CollectorStore store(file);
        std::vector<Record> batch;
        for (int n = 0; n < 100'000; ++n) {
            batch.push_back(storedRecord(n));
            // The second condition flushes the remainder. Were the batch count 300, 333 full
            // batches would hold 99,900 records and the last one 100.
            if (batch.size() == StoreWriter::Limits().batchCount || n == 99'999) {
                store.add(batch);
                batch.clear();
            }
        }
        return file;
    }();
    return path;
}

void firstPageOf100000(benchmark::State& state)
{
    CollectorOptions options;
    options.database = pageDatabase();
    Collector collector(options);
    // Must come before the Poster's first request, which reads this file to verify the collector's
    // certificate.
    collector.writeCaFile((folder / "page-ca.pem").string());
    Poster poster((folder / "page-ca.pem").string());
    std::string url = collector.viewUrl("/view/records");
    for (auto _ : state)
        if (!poster.perform(url, nullptr))
            state.SkipWithError("the page failed");
}

// The whole report, every table, over the events of the page's database.
void reportOf100000(benchmark::State& state)
{
    CollectorStore store(pageDatabase());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.report({}, 50, 50));
}

}  // namespace

void storeInSqliteBatched(benchmark::State& state)
{
    std::filesystem::remove((folder / "batched.sqlite").string());
    storeBatched(state, (folder / "batched.sqlite").string());
}

// Registered before main() runs, while the pointer is still null; std::cref lets the benchmark see
// the collector that main() puts there later. Real time is used because a posting thread mostly
// waits for the answer, which its CPU time would not show.
BENCHMARK_CAPTURE(ingestOverHttps, sqlite, std::cref(ingestCollector), "ca.pem")
    ->Name("ingest/https_sqlite")
    ->Threads(8)
    ->Threads(64)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(storeInSqlite)->Name("ingest/store/sqlite_file")->UseRealTime();
BENCHMARK(storeInSqliteBatched)->Name("ingest/store/sqlite_file_batched")->UseRealTime();
BENCHMARK(appendJsonLines)->Name("ingest/store/jsonl_file")->UseRealTime();
BENCHMARK(firstPageOf100000)->Name("view/first_page/stored:100000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(reportOf100000)->Name("report/sqlite/stored:100000")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Has to run before the first libcurl handle is made and before other threads use the library.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The process id gives simultaneous runs separate folders.
    folder = std::filesystem::temp_directory_path() / ("krprax-ingest-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    CollectorOptions options;
    options.database = (folder / "ingest.sqlite").string();
    ingestCollector = std::make_unique<Collector>(options);
    ingestCollector->writeCaFile((folder / "ca.pem").string());
    if (krprax::test::PostgresServer::findPrograms()) {
        postgres = std::make_unique<krprax::test::PostgresServer>(krprax::test::PostgresServer::Options{true});
        options.database = postgres->createDatabase("ingest");
        postgresCollector = std::make_unique<Collector>(options);
        postgresCollector->writeCaFile((folder / "postgres-ca.pem").string());
        // Registered here because only now is it known whether a server can be started. The
        // arguments are stored by copy, which a unique_ptr doesn't allow, hence std::cref.
        benchmark::RegisterBenchmark("ingest/https_postgres", ingestOverHttps, std::cref(postgresCollector),
                                     "postgres-ca.pem")
            ->Threads(8)
            ->Threads(64)
            ->UseRealTime()
            ->MinTime(2);
        // createDatabase() is called once, at registration, so repeated runs of this row add to
        // the same database.
        benchmark::RegisterBenchmark("ingest/store/postgres_batched", storeBatched, postgres->createDatabase("batched"))
            ->UseRealTime();
    } else {
        std::cerr << "no PostgreSQL rows: " << krprax::test::postgresMissing << '\n';
    }
    // Takes out the options the library knows; what is left in argv is then reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The order matters: the collectors go first, since one of them uses the PostgreSQL server,
    // then the server, and last the folder that holds their files.
    ingestCollector.reset();
    postgresCollector.reset();
    postgres.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
