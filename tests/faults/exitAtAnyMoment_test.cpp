// SPDX-License-Identifier: MIT
// A host may call exit at any moment: right after any event operation, or while the
// worker applies a large configuration answer. Nothing the worker still uses may be
// destroyed by the exit, so each case ends with exit code 0 and, under AddressSanitizer,
// without a report. Each case runs in a fresh process with the built library (dlopen), and
// twice. So that the race does not depend on luck, the last of the exit-time handlers waits
// for the worker to end: whatever it still does then meets every static destroyed that was
// made after the scenario began, the library's own among them.
#include "collector/Collector.hpp"
#include "support/builtService.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include "support/workerThread.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::test::requireThat;
using Service = prax::detail::PRAXService;

constexpr std::size_t answerKeys = 16000;

// Never destroyed: the worker may still be talking to it while the process exits.
Collector& sessionCollector()
{
    static Collector* const instance = new Collector();
    return *instance;
}

// Keys of every kind the conversions know, so that each converter runs during the exit.
std::string largeAnswer()
{
    static const char* const kinds[][2] = {{"int32", "7"},    {"string", "text"},     {"bool", "true"},
                                           {"double", "2.5"}, {"date", "2026-12-24"}, {"uint8", "200"}};
    std::string keys;
    for (std::size_t n = 0; n < answerKeys; ++n) {
        const auto& kind = kinds[n % std::size(kinds)];
        keys +=
            "<key name=\"k" + std::to_string(n) + "\" type=\"" + kind[0] + "\"><value>" + kind[1] + "</value></key>";
    }
    return "<settings name=\"exit\">" + keys + "</settings>";
}

// The configuration client's records, when the scenario applies an answer. A pointer
// only: nothing of it is destroyed by the exit.
krprax::platform::LogCapture* configRecords = nullptr;

void awaitTheWorker()
{
    requireThat(krprax::test::waitUntilWorkerEnded(60s), "the worker did not end while the process exited");
    // An answer the worker began to apply is applied to its end: a destroyed table does not
    // always crash, it may only fail to find what it holds. (A request still in flight when
    // the exit began is cut short, and nothing of its answer is applied.)
    if (configRecords != nullptr && configRecords->contains("Setting exit.k0=")) {
        const std::string lastKey = "Setting exit.k" + std::to_string(answerKeys - 1) + "=";
        requireThat(configRecords->contains(lastKey) && !configRecords->contains("Unexpected exception"),
                    "the answer was not applied to its end while the process exited:\n" +
                        configRecords->text().substr(0, 2000));
    }
}

// Before the library is loaded, so that this handler runs after its static destructors.
void awaitTheWorkerAtExit()
{
    requireThat(std::atexit(&awaitTheWorker) == 0, "atexit failed");
}

Service& startedService()
{
    // As a host does: the platform's client initialises OpenSSL before anything else does.
    Service& service = krprax::test::loadBuiltService();
    service.start();
    const std::string caFile = krprax::test::scratchFile("exit_any_ca");
    sessionCollector().writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.maxResponseBytes = 8 << 20;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", sessionCollector().udcBaseUrl().c_str(), 1);
    ::setenv("KR_WS_PRAX_OVERRIDE", sessionCollector().praxBaseUrl().c_str(), 1);
    return service;
}

struct EventOperation {
    const char* name;
    std::function<void(Service&)> call;
};

const EventOperation operations[] = {
    {"SessionStart", [](Service& s) { s.sendSessionStart(); }},
    {"UnhandledError", [](Service& s) { s.sendUnhandledError("exit:error", "the input is empty", "readInput"); }},
    {"Warning", [](Service& s) { s.sendWarning("exit:warning", "less than 1 GB free"); }},
    {"SessionStop", [](Service& s) { s.sendSessionStop(); }},
    {"Update", [](Service& s) { s.sendUpdate("update"); }},
    {"StartupTiming", [](Service& s) { s.sendStartupTiming(0, "startup", 1.25, 0.5, 0.0); }},
    {"FunctionUsage", [](Service& s) { s.logFunctionUsage("/opt/app/toolbox/stats/mean.m"); }},
    // The client cuts the post short at exit: its first failure, and so its logger, comes
    // while the process exits.
    {"WarningIntoAHeldPost",
     [](Service& s) {
         sessionCollector().setEventsFault(krprax::collector::Fault::Hold);
         s.sendWarning("exit:held", "posted into a collector that never answers");
         requireThat(sessionCollector().waitForRequests(1, 30s), "the warning was never posted");
     }},
};

class ExitRightAfter : public testing::TestWithParam<std::tuple<EventOperation, int>> {};

TEST_P(ExitRightAfter, AnEventOperationLeavesTheProcessExitingCleanly)
{
    const EventOperation operation = std::get<0>(GetParam());
    EXPECT_IN_FRESH_PROCESS([operation] {
        awaitTheWorkerAtExit();
        Service& service = startedService();
        operation.call(service);
        std::exit(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Operations, ExitRightAfter,
                         testing::Combine(testing::ValuesIn(operations), testing::Range(0, 2)),
                         [](const testing::TestParamInfo<std::tuple<EventOperation, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_run" +
                                    std::to_string(std::get<1>(info.param));
                         });

// How far the worker has got with the answer when exit comes: the request served (the
// answer not read yet), or the n-th key set.
struct ApplyProgress {
    const char* name;
    std::size_t keysSet;
};

const ApplyProgress progresses[] = {
    {"AnswerServed", 0},
    {"FirstKeySet", 1},
    {"HalfTheKeysSet", answerKeys / 2},
    {"AllButOneKeySet", answerKeys - 1},
};

class ExitWhileApplying : public testing::TestWithParam<std::tuple<ApplyProgress, int>> {};

TEST_P(ExitWhileApplying, AConfigurationAnswerLeavesTheProcessExitingCleanly)
{
    const ApplyProgress progress = std::get<0>(GetParam());
    EXPECT_IN_FRESH_PROCESS([progress] {
        awaitTheWorkerAtExit();
        sessionCollector().setConfigResponse(200, largeAnswer());
        Service& service = startedService();
        krprax::platform::setLoggerMask("prax_config", 1);
        configRecords = new krprax::platform::LogCapture();
        service.sendSessionStart();
        requireThat(sessionCollector().waitForConfigRequests(1, 30s), "the configuration was never asked for");
        if (progress.keysSet != 0) {
            const std::string key = "Setting exit.k" + std::to_string(progress.keysSet - 1) + "=";
            requireThat(configRecords->waitFor(key, 60s),
                        "the answer was not applied:\n" + configRecords->text().substr(0, 2000));
        }
        std::exit(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Progress, ExitWhileApplying,
                         testing::Combine(testing::ValuesIn(progresses), testing::Range(0, 2)),
                         [](const testing::TestParamInfo<std::tuple<ApplyProgress, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_run" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
