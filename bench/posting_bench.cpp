// SPDX-License-Identifier: MIT
// A burst of 1,000 warnings posted to the local collector over HTTPS: the platform's
// web-service client, beside raw libcurl with one reused easy handle (the peer), both
// sending the same envelopes the system builds. A burst must reuse one connection: the
// counter "connections" is how many the collector accepted for it.
#include "collector/Collector.hpp"
#include "support/CapturingWebServiceClient.hpp"
#include "udc/UsageDataCollectionServiceImpl.hpp"
#include <krprax/platform/control.hpp>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using foundation::httpclient::WebServiceClient;
using krprax::bench::CapturedPost;

// Times posting one prepared burst through three senders and reports throughput and connections
// per burst. main starts the collector, writes its CA file, gives that file to the platform client
// and fills burst before any benchmark runs; the variables collector, caFile and burst hand this
// state to the benchmark functions. Each run posts the whole burst once per iteration and ends in
// reportBurst, which reads the collector's count and then clears the collector.
constexpr int burstSize = 1000;

// Points at a local variable of main, so it is valid only while main runs.
krprax::collector::Collector* collector;
std::string caFile;
std::vector<CapturedPost> burst;

// The envelopes and headers logWarning posts, addressed to the collector.
std::vector<CapturedPost> warningBurst()
{
    // Set before the service exists, so the override is there whether the address is read at
    // construction or at each post.
    setenv("KR_WS_UDC_OVERRIDE", collector->udcBaseUrl().c_str(), 1);
    const auto capture = std::make_shared<krprax::bench::CapturingWebServiceClient>();
    prax::detail::UsageDataCollectionServiceImpl service("bench-installation", capture);
    for (int i = 0; i < burstSize; ++i) {
        service.logWarning({"bench-session", "Kestrelon:toolbox:deprecated" + std::to_string(i),
                            "This function will be removed in a future release."});
    }
    // reportBurst counts burstSize items per iteration, so a shorter capture would make the
    // reported rate wrong.
    if (capture->posts.size() != burstSize) {
        throw std::runtime_error("logWarning did not post every warning");
    }
    return capture->posts;
}

void reportBurst(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * burstSize);
    // The count covers the whole run, so it is averaged: 5 connections over 5 iterations give 1,
    // one per burst, while a new connection for every post would give 1,000.
    state.counters["connections"] = benchmark::Counter(static_cast<double>(collector->connectionsAccepted()) /
                                                       static_cast<double>(state.iterations()));
    collector->clear();
}

void platformClient(benchmark::State& state)
{
    collector->clear();
    for (auto _ : state) {
        // A fresh client per burst, as the system makes one per collection service.
        const auto client = foundation::httpclient::makeWebServiceClient(nullptr);
        for (const auto& post : burst) {
            WebServiceClient::WebServiceResponse response;
            // The connect timeout is 3 seconds and there are no retries.
            client->makeWebServiceTransaction(post.url, post.headers, post.body, response, 3, 0, "POST");
        }
    }
    reportBurst(state);
}

// The same with the request journal on: one JSON line per post appended to a file, which
// must cost the worker little beside the HTTPS exchange.
void platformClientJournaled(benchmark::State& state)
{
    const std::string journal = "/tmp/krprax_posting_bench_journal_" + std::to_string(getpid()) + ".jsonl";
    const krprax::platform::HttpClientOptions plain = krprax::platform::httpClientOptions();
    // Starts as a copy so that the CA file set in main stays in force and only the journal differs
    // from the plain run.
    krprax::platform::HttpClientOptions journaled = plain;
    journaled.journalFile = journal;
    krprax::platform::setHttpClientOptions(journaled);
    platformClient(state);
    krprax::platform::setHttpClientOptions(plain);
    std::remove(journal.c_str());
    std::remove((journal + ".1").c_str());
}

// Owns the header list. libcurl keeps only the pointer it is given, so this object must outlive
// every transfer that uses it; copying is deleted because two owners would free the list twice.
struct CurlHeaders {
    curl_slist* list = nullptr;
    explicit CurlHeaders(const WebServiceClient::HeaderMap& headers)
    {
        for (const auto& [name, value] : headers) {
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
        // A name with no value removes the header: libcurl then sends no "Expect: 100-continue"
        // and never waits for the answer to it.
        list = curl_slist_append(list, "Expect:");
    }
    ~CurlHeaders() { curl_slist_free_all(list); }
    CurlHeaders(const CurlHeaders&) = delete;
    CurlHeaders& operator=(const CurlHeaders&) = delete;
};

// Returning the full size tells libcurl the data was consumed; a smaller number would abort the
// transfer. Without this callback the answers would go to standard output.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

void rawLibcurl(benchmark::State& state)
{
    collector->clear();
    // The first post's headers serve the whole burst. front() needs a non-empty burst, which the
    // size check in warningBurst ensures.
    const CurlHeaders headers(burst.front().headers);
    for (auto _ : state) {
        // The handle keeps its connection open between transfers, so the posts of one iteration
        // can share it; cleanup closes it, and the next iteration connects anew.
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardBody);
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        for (const auto& post : burst) {
            curl_easy_setopt(handle, CURLOPT_URL, post.url.c_str());
            // libcurl does not copy the body, so the pointer must stay valid during the transfer;
            // burst is not changed while benchmarks run.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post.body.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
            if (curl_easy_perform(handle) != CURLE_OK) {
                state.SkipWithError("libcurl could not post");
                // Leaves only the inner loop, so the handle is still cleaned up.
                break;
            }
        }
        curl_easy_cleanup(handle);
    }
    reportBurst(state);
}

}  // namespace

// Wall time is used because the posting thread waits on the network, which its CPU time would
// leave out.
BENCHMARK(platformClient)
    ->Name("posting/burst_1000_warnings/platform_client")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(platformClientJournaled)
    ->Name("posting/burst_1000_warnings/platform_client_journaled")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(rawLibcurl)->Name("posting/burst_1000_warnings/raw_libcurl")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    krprax::collector::Collector localCollector;
    collector = &localCollector;
    caFile = "/tmp/krprax_posting_bench_ca_" + std::to_string(getpid()) + ".pem";
    localCollector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    krprax::platform::setHttpClientOptions(options);
    // Needs collector to be set already, since warningBurst asks it for its address.
    burst = warningBurst();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(caFile.c_str());
    return 0;
}
