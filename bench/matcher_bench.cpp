// Cost of the whitelist match one function notice pays, RE2 (the matcher) beside std::regex
// (the engine it replaced), the whole notice on the worker, and the cost of loading and
// building a whitelist.
#include "platform/control.hpp"
#include "udc/UsageDataCollectionServiceImpl.hpp"
#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/functionMatcherText.hpp"
#include "whitelist/loadFunctionWhitelist.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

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

}  // namespace

BENCHMARK(re2Notice)->Apply(noticeArguments);
// std::regex explores every alternative; bounded so the run stays short at 1,000 patterns.
BENCHMARK(stdRegexNotice)->Apply(noticeArguments)->Iterations(200);
BENCHMARK(workerNotice)->ArgNames({"patterns", "admitted"})->Args({1000, 1})->Args({1000, 0});
BENCHMARK(loadAndBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(stdRegexBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
