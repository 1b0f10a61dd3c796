// SPDX-License-Identifier: MIT
// A host that stops the service while the worker is stuck in a post, closes the library
// and exits: stop returns in time, the detached worker may go on inside the library (which
// stays mapped), and the process ends with exit code 0. The library is the built one,
// loaded with dlopen as a host loads it, in a child process of its own.
#include "collector/Collector.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/host/prax_service.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::requireThat;
using Clock = std::chrono::steady_clock;

enum class HeldPostEnds {
    ByTimeOutAfterUnload,  // the worker resumes inside the closed library and finishes
    NeverBeforeExit,       // the process exits while the worker still waits
};

const char* nameOf(HeldPostEnds ending)
{
    return ending == HeldPostEnds::ByTimeOutAfterUnload ? "ByTimeOutAfterUnload" : "NeverBeforeExit";
}

void PrintTo(HeldPostEnds ending, std::ostream* out)
{
    *out << nameOf(ending);
}

void stopUnloadAndExit(HeldPostEnds ending)
{
    // Never destroyed: a held request stays held while the process exits.
    static Collector* const collector = new Collector();
    const std::string caFile = krprax::test::scratchFile("held_post_ca");
    collector->writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = ending == HeldPostEnds::ByTimeOutAfterUnload ? 2s : 60s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector->udcBaseUrl().c_str(), 1);
    krprax::platform::setLoggerMask("prax", 17);
    krprax::platform::LogCapture capture;
    collector->setEventsFault(Fault::Hold);

    void* library = dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        requireThat(false, std::string("dlopen: ") + dlerror());
    }
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(library, "praxLoadServiceImpl"));
    requireThat(load != nullptr, "no entry function");
    prax::detail::PRAXService* service = load();
    service->start();
    service->sendWarning("held:warning", "this post is held by the collector");
    requireThat(collector->waitForRequests(1, 20s), "the post never reached the collector");

    const auto stopBegin = Clock::now();
    service->stop();
    requireThat(Clock::now() - stopBegin < 3s, "stop did not let the held worker go in time");
    delete service;
    requireThat(dlclose(library) == 0, "dlclose failed");

    if (ending == HeldPostEnds::ByTimeOutAfterUnload) {
        // The last record the worker writes for the held post.
        const bool finished = capture.waitFor("Exception caught: ", 20s);
        requireThat(finished, "the worker did not finish its held post after the unload:\n" + capture.text());
    }
    std::exit(0);  // a real exit: static destructors and atexit handlers run
}

class HeldPostUnload : public testing::TestWithParam<HeldPostEnds> {};

TEST_P(HeldPostUnload, StopReturnsInTimeAndTheProcessExitsCleanly)
{
    const HeldPostEnds ending = GetParam();
    EXPECT_IN_FRESH_PROCESS([ending] { stopUnloadAndExit(ending); });
}

INSTANTIATE_TEST_SUITE_P(Unload, HeldPostUnload,
                         testing::Values(HeldPostEnds::ByTimeOutAfterUnload, HeldPostEnds::NeverBeforeExit),
                         [](const testing::TestParamInfo<HeldPostEnds>& info) { return nameOf(info.param); });

}  // namespace
