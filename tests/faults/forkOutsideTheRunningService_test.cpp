// SPDX-License-Identifier: MIT
// Two forks the service is not running across. A host that loads the library and forks
// before any start (a launcher, a daemon): its child starts and posts its session like any
// process. A host callback that the worker runs (here the front end's opt-in query at the
// session stop) forks without exec: the child's only thread is the worker, which takes up
// nothing more there, so the collector receives each of the parent's events once, from the
// parent alone. The library is the built one, loaded with dlopen; the collector is real,
// on loopback.
#include "collector/Collector.hpp"
#include "support/freshProcess.hpp"
#include "support/runInForkedChild.hpp"
#include "support/scratchFile.hpp"
#include <krprax/host/prax_service.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::test::exitForkedChild;
using krprax::test::requireThat;
using krprax::test::runInForkedChild;

constexpr auto arrivalDeadline = 30s;
constexpr int warningsBehindTheStop = 20;

// The collector, the client's trust in it and the library, loaded; nothing started.
class LoadedLibrary {
public:
    LoadedLibrary()
    {
        const std::string caFile = krprax::test::scratchFile("fork_outside_ca");
        collector.writeCaFile(caFile);
        krprax::platform::HttpClientOptions options;
        options.caFile = caFile;
        krprax::platform::setHttpClientOptions(options);
        ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
        ::setenv("KR_WS_PRAX_OVERRIDE", collector.praxBaseUrl().c_str(), 1);
        void* const library = ::dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
        requireThat(library != nullptr, "dlopen failed");
        const auto load = reinterpret_cast<PraxLoadServiceImplFn>(::dlsym(library, "praxLoadServiceImpl"));
        requireThat(load != nullptr, "no entry function");
        service = load();
    }

    Collector collector;
    prax::detail::PRAXService* service = nullptr;
};

void setSession(const std::string& sessionKey, std::function<void()> duringOptInQuery = {})
{
    krprax::platform::FrontEndAnswers answers;
    answers.sessionKey = sessionKey;
    answers.duringOptInQuery = std::move(duringOptInQuery);
    krprax::platform::setFrontEnd(answers);
}

// Events received per session key and event key.
std::map<std::string, int> receivedBySessionAndKey(const Collector& collector)
{
    std::map<std::string, int> received;
    for (const auto& event : collector.events()) {
        ++received[event.sessionKey + " " + event.eventKey];
    }
    return received;
}

TEST(ForkOutsideTheRunningService, AChildForkedBeforeAnyStartStartsAndPostsItsSession)
{
#if defined(__SANITIZE_THREAD__)
    // The collector's threads make the parent multi-threaded, and ThreadSanitizer ends a
    // child of such a process that starts a thread (the worker). The unit test of the rule
    // (ForkRule) forks a parent without threads and runs under it.
    GTEST_SKIP() << "ThreadSanitizer refuses new threads after a multi-threaded fork";
#endif
    EXPECT_IN_FRESH_PROCESS([] {
        LoadedLibrary loaded;
        prax::detail::PRAXService& service = *loaded.service;
        requireThat(runInForkedChild(
                        [&service] {
                            setSession("child-session");
                            service.start();
                            service.sendSessionStart();
                            service.sendWarning("child:warning", "sent in the child");
                            service.sendSessionStop();
                            service.stop();
                            exitForkedChild();
                        },
                        arrivalDeadline),
                    "the forked child failed (see above)");
        // The child's stop waited for its worker, which posted each event before it ended.
        requireThat(loaded.collector.waitForEvents(3, arrivalDeadline), "the child's session did not arrive");

        // The parent, which never started before the fork, starts as well.
        setSession("parent-session");
        service.start();
        service.sendSessionStart();
        service.sendSessionStop();
        requireThat(loaded.collector.waitForEvents(5, arrivalDeadline), "the parent's session did not arrive");
        service.stop();
        const std::map<std::string, int> expected{
            {"child-session KAVLOR_PRAX_STARTUP_DATA", 1},   {"child-session KAVLOR_PRAX_WARNING_DATA", 1},
            {"child-session KAVLOR_PRAX_SHUTDOWN_DATA", 1},  {"parent-session KAVLOR_PRAX_STARTUP_DATA", 1},
            {"parent-session KAVLOR_PRAX_SHUTDOWN_DATA", 1},
        };
        requireThat(receivedBySessionAndKey(loaded.collector) == expected, "not each session's events once");
        requireThat(loaded.collector.configRequests().size() == 2, "not one configuration request per process");
        delete loaded.service;
    });
}

TEST(ForkOutsideTheRunningService, AWorkerForkedInAHostCallbackPostsNothingInTheChild)
{
    EXPECT_IN_FRESH_PROCESS([] {
        LoadedLibrary loaded;
        prax::detail::PRAXService& service = *loaded.service;
        std::promise<void> warningsQueued;
        const std::shared_future<void> queued = warningsQueued.get_future().share();
        std::atomic<pid_t> child{-1};
        // At the session stop, with the warnings queued behind it: the child of this fork goes
        // on as the worker, with a copy of the queue.
        setSession("fork-session", [queued, &child] {
            if (child.load() != -1) {
                return;
            }
            requireThat(queued.wait_for(arrivalDeadline) == std::future_status::ready, "the warnings were not queued");
            child.store(::fork());
        });
        service.start();
        service.sendSessionStart();
        service.sendSessionStop();
        for (int n = 0; n < warningsBehindTheStop; ++n) {
            service.sendWarning("parent:warning", "queued behind the stop");
        }
        warningsQueued.set_value();

        const std::size_t sent = 2 + warningsBehindTheStop;
        requireThat(loaded.collector.waitForEvents(sent, arrivalDeadline), "the parent's session did not arrive");
        service.stop();
        requireThat(child.load() > 0, "the opt-in query did not fork");
        // Still there, its worker idle: a child that ended on its own must have ended well.
        int status = 0;
        const pid_t ended = ::waitpid(child.load(), &status, WNOHANG);
        requireThat(ended == 0 || (ended == child.load() && WIFEXITED(status) && WEXITSTATUS(status) == 0),
                    "the forked worker ended badly");
        if (ended == 0) {
            ::kill(child.load(), SIGKILL);
            requireThat(::waitpid(child.load(), &status, 0) == child.load(), "waitpid failed");
        }
        const std::map<std::string, int> expected{
            {"fork-session KAVLOR_PRAX_STARTUP_DATA", 1},
            {"fork-session KAVLOR_PRAX_SHUTDOWN_DATA", 1},
            {"fork-session KAVLOR_PRAX_WARNING_DATA", warningsBehindTheStop},
        };
        requireThat(receivedBySessionAndKey(loaded.collector) == expected, "an event arrived twice, or not at all");
        requireThat(loaded.collector.refusedRequests() == 0, "a request arrived garbled");
        krprax::platform::registerService(nullptr);
        delete loaded.service;
    });
}

}  // namespace
