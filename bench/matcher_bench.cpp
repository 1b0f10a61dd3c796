// SPDX-License-Identifier: MIT
// Cost of the whitelist match one function notice pays, RE2 (the matcher) beside std::regex
// (the engine it replaced), the whole notice on the worker, the cost of loading and
// building a whitelist, and what a stored whitelist costs the host's thread in start.
#include "service/PRAXServiceImpl.hpp"
#include "support/measuredInChild.hpp"
#include "support/packText.hpp"
#include "support/smokeRun.hpp"
#include "udc/UsageDataCollectionServiceImpl.hpp"
#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/functionMatcherText.hpp"
#include "whitelist/loadFunctionWhitelist.hpp"
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>
#include <krprax/platform/control.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <vector>

namespace {

std::list<std::string> makePatterns(int count)
{
    std::list<std::string> patterns;
    for (int i = 0; i < count; ++i) {
        patterns.push_back("toolbox/product" + std::to_string(i) + "/functions/*.m");
    }
    return patterns;
}

// 70 bytes each; the admitted one is covered by the middle pattern.
std::string noticePath(int patternCount, bool admitted)
{
    std::string path = "toolbox/product" + std::to_string(patternCount / 2) + "/functions/";
    const std::string tail = admitted ? ".m" : ".p";
    path += std::string(70 - path.size() - tail.size(), 'f') + tail;
    return path;
}

void re2Notice(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    prax::FunctionMatcher matcher;
    prax::buildFunctionMatcher(makePatterns(count), matcher);
    const std::string path = noticePath(count, state.range(1) != 0);
    std::string captured;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matcher.fullMatch(path, captured));
    }
}

void stdRegexNotice(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::regex matcher(prax::functionMatcherText(makePatterns(count)),
                             std::regex::extended | std::regex::optimize);
    const std::string path = noticePath(count, state.range(1) != 0);
    std::smatch match;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::regex_match(path, match, matcher));
    }
}

void noticeArguments(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"patterns", "admitted"});
    for (const int count : {10, 100, 1000}) {
        bench->Args({count, 1})->Args({count, 0});
    }
}

// Writes the patterns as a whitelist override file and points the whitelist at it.
class WhitelistOverride {
public:
    explicit WhitelistOverride(int patternCount)
    {
        std::ofstream out(file_);
        for (const auto& pattern : makePatterns(patternCount)) {
            out << pattern << "\n";
        }
        out.close();
        setenv("KR_WS_FUNCTION_WHITELIST_FILE", file_.c_str(), 1);
    }
    ~WhitelistOverride()
    {
        unsetenv("KR_WS_FUNCTION_WHITELIST_FILE");
        std::remove(file_.c_str());
    }
    WhitelistOverride(const WhitelistOverride&) = delete;
    WhitelistOverride& operator=(const WhitelistOverride&) = delete;

private:
    const std::string file_ = "/tmp/krprax_matcher_bench_whitelist.txt";
};

// The whole notice as the worker handles it: hashing, the installation prefix, the match.
void workerNotice(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    krprax::platform::setInstallPath(u"/opt/kestrelon");
    const WhitelistOverride whitelist(count);
    prax::detail::UsageDataCollectionServiceImpl service("bench-installation", nullptr);
    const FunctionUsageData notice{"bench-session", "/opt/kestrelon/" + noticePath(count, state.range(1) != 0)};
    service.logFunctionUsage(notice);  // the first notice loads the whitelist
    for (auto _ : state) {
        service.logFunctionUsage(notice);
    }
}

// Parse, convert and compile, through the override file so no packing is involved.
void loadAndBuild(benchmark::State& state)
{
    const WhitelistOverride whitelist(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string version;
        prax::FunctionMatcher matcher;
        std::list<std::string> patterns;
        prax::loadFunctionWhitelist(version, matcher, patterns);
        benchmark::DoNotOptimize(matcher.empty());
    }
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    double kib = 0;
    while (status >> name) {
        if (name == field + ":") {
            status >> kib;
            break;
        }
    }
    return kib / 1024;
}

// start runs once per process: each iteration starts the service in a child process of its
// own, with the packed whitelist in the settings (none for an empty text), and reports how long start held the
// host's thread, how long until the worker had loaded or refused the whitelist, and how far the
// resident memory rose above the child's at its start, at its peak and once the whitelist was loaded.
void startWithStoredWhitelist(benchmark::State& state, const std::string& whitelistText)
{
    krprax::platform::resetSettings();
    krprax::platform::FrontEndAnswers answers;
    answers.settingsGroup = "bench";
    krprax::platform::setFrontEnd(answers);
    krprax::platform::setInstallPath(u"/opt/kestrelon");
    if (!whitelistText.empty()) {
        settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID)
            ->getNode("kavlor.prax.bench.dataStreams.KAVLOR_PRAX_FUNCTION_USAGE")
            ->setAny("functionWhiteList", fl::i18n::to_ustring(krprax::test::packText(whitelistText)), "user");
    }
    double workerSeconds = 0;
    double peakGrowth = 0;
    double heldGrowth = 0;
    for (auto _ : state) {
        const auto report = krprax::bench::measuredInChild(4, [] {
            const double residentAtStart = statusMiB("VmRSS");
            krprax::platform::setLoggerMask("prax", 1);
            const krprax::platform::LogCapture log;
            prax::detail::PRAXServiceImpl service;
            const auto began = Clock::now();
            service.start();
            const double startSeconds = secondsSince(began);
            // The first notice loads the whitelist (or refuses it) before its "checked: " trace.
            krprax::platform::setLoggerMask("prax_function", 1);
            service.logFunctionUsage("/opt/kestrelon/toolbox/product0/functions/f.m");
            const bool done = log.waitFor("checked: ", std::chrono::seconds(30));
            std::vector<double> figures{startSeconds, done ? secondsSince(began) : -1,
                                        statusMiB("VmHWM") - residentAtStart, statusMiB("VmRSS") - residentAtStart};
            service.stop();
            return figures;
        });
        if (!report || (*report)[1] < 0) {
            state.SkipWithError("the child did not report");
            break;
        }
        const std::vector<double>& figures = *report;
        state.SetIterationTime(figures[0]);
        workerSeconds += figures[1];
        peakGrowth = std::max(peakGrowth, figures[2]);
        heldGrowth = std::max(heldGrowth, figures[3]);
    }
    state.counters["worker_ready_ms"] = benchmark::Counter(workerSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_growth_mib"] = peakGrowth;
    state.counters["held_rss_growth_mib"] = heldGrowth;
}

// What start costs without a whitelist, beside which the two below are read.
void startNoWhitelist(benchmark::State& state)
{
    startWithStoredWhitelist(state, "");
}

void startTenThousandPatterns(benchmark::State& state)
{
    std::string text;
    for (const auto& pattern : makePatterns(10000)) {
        text += pattern + "\n";
    }
    startWithStoredWhitelist(state, text);
}

// 64 MiB of line feeds, about 65 KB packed.
void startWhitelistBomb(benchmark::State& state)
{
    startWithStoredWhitelist(state, std::string(std::size_t{64} << 20, '\n'));
}

// Patterns of 39 counted repetitions of 1,000, 39,000 instructions each for RE2.
std::string repetitionWhitelist(int patternCount)
{
    std::string repeated;
    for (int i = 0; i < 39; ++i) {
        repeated += "X{1000}";
    }
    std::string text;
    for (int i = 0; i < patternCount; ++i) {
        text += "r" + std::to_string(i) + "/" + repeated + "\n";
    }
    return text;
}

// 9,999 of them, about 43 KB packed: within every other bound, refused by the matcher's weight.
void startRepetitionWhitelist(benchmark::State& state)
{
    startWithStoredWhitelist(state, repetitionWhitelist(9999));
}

// 20 of them, the most the weight admits: the dearest matcher to build within the bounds.
void startRepetitionsAtTheBound(benchmark::State& state)
{
    startWithStoredWhitelist(state, repetitionWhitelist(20));
}

// 100,000 plain patterns, as many as admitted.
void startHundredThousandPatterns(benchmark::State& state)
{
    std::string text;
    for (const auto& pattern : makePatterns(100000)) {
        text += pattern + "\n";
    }
    startWithStoredWhitelist(state, text);
}

void stdRegexBuild(benchmark::State& state)
{
    const std::string text = prax::functionMatcherText(makePatterns(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        try {
            std::regex matcher(text, std::regex::extended | std::regex::optimize);
            benchmark::DoNotOptimize(matcher.mark_count());
        } catch (const std::regex_error& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

// Each iteration is a child process; a smoke run makes one.
benchmark::IterationCount startIterations(benchmark::IterationCount iterations)
{
    return krprax::bench::smokeRun() ? 1 : iterations;
}

}  // namespace

BENCHMARK(re2Notice)->Apply(noticeArguments)->Args({10000, 1})->Args({10000, 0});
// std::regex explores every alternative; bounded so the run stays short at 1,000 patterns.
BENCHMARK(stdRegexNotice)->Apply(noticeArguments)->Iterations(200);
BENCHMARK(workerNotice)
    ->ArgNames({"patterns", "admitted"})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0});
BENCHMARK(startNoWhitelist)->UseManualTime()->Iterations(startIterations(10))->Unit(benchmark::kMillisecond);
BENCHMARK(startTenThousandPatterns)->UseManualTime()->Iterations(startIterations(10))->Unit(benchmark::kMillisecond);
BENCHMARK(startWhitelistBomb)->UseManualTime()->Iterations(startIterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(startRepetitionWhitelist)->UseManualTime()->Iterations(startIterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(startRepetitionsAtTheBound)->UseManualTime()->Iterations(startIterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(startHundredThousandPatterns)->UseManualTime()->Iterations(startIterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(loadAndBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(stdRegexBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
