// SPDX-License-Identifier: MIT
// A minimal host: loads the usage-data module the way an application's front end does and
// plays one session through it.
//
//   minimal-host [COLLECTOR_URL [CA_FILE]]
//
// COLLECTOR_URL (https://HOST:PORT, e.g. a local prax-collector) replaces the built-in
// service addresses; CA_FILE is the PEM file of the CA to trust instead of the system's.
#include <krprax/host/notifications.hpp>
#include <krprax/host/prax_service.hpp>
#include <krprax/platform/control.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    namespace platform = krprax::platform;
    if (argc > 1) {
        const std::string collector = argv[1];
        setenv("KR_WS_UDC_OVERRIDE", (collector + "/udc/service/v1").c_str(), 1);
        setenv("KR_WS_PRAX_OVERRIDE", (collector + "/praxws/service/v1").c_str(), 1);
    }
    if (argc > 2) {
        platform::HttpClientOptions http = platform::httpClientOptions();
        http.caFile = argv[2];
        platform::setHttpClientOptions(http);
    }

    // What the front end answers when the module asks: who we are, which session this is.
    platform::FrontEndAnswers answers;
    answers.applicationName = "minimal-host";
    answers.applicationKey = std::getenv("MINIMAL_HOST_APPLICATION_KEY") != nullptr
                                 ? std::getenv("MINIMAL_HOST_APPLICATION_KEY")
                                 : "minimal-host-demo-key";
    platform::setFrontEnd(answers);

    void* library = dlopen(KRPRAX_IMPL_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "minimal-host: cannot load %s: %s\n", KRPRAX_IMPL_FILE, dlerror());
        return 1;
    }
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(library, "praxLoadServiceImpl"));
    const auto version = reinterpret_cast<PraxImplVersionFn>(dlsym(library, "praxImplVersion"));
    if (load == nullptr || version == nullptr) {
        std::fprintf(stderr, "minimal-host: %s lacks praxLoadServiceImpl or praxImplVersion\n", KRPRAX_IMPL_FILE);
        return 1;
    }
    std::printf("minimal-host: loaded %s, version %s\n", KRPRAX_IMPL_FILE, version());

    std::unique_ptr<prax::detail::PRAXService> service(load());
    // Without this the platform's error and warning notifications reach no service: the
    // front end forwards them to the registered object only.
    platform::registerService(service.get());

    // Events sent before start() are dropped: no worker listens yet.
    service->start();             // creates the worker; returns once it answered
    service->connectCallbacks();  // the platform's notifications now become events

    // Start-up timings are kept and reported inside the next session start, so they come
    // first; a timing sent after the last session start is never reported.
    service->sendStartupTiming(0, "minimal-host startup", 0.25, 0.05, 0.0);
    service->sendStartupTiming(1, "minimal-host load settings", 0.2, 0.2, 0.0);
    service->sendSessionStart();

    // Counted, and named at session stop when the whitelist admits it.
    service->logFunctionUsage("/opt/minimal-host/toolbox/stats/mean.m");
    // A warning and an unhandled error as the application raises them: through the
    // platform, not by calling the service.
    platform::issueWarning(builtins::Warning("minimalHost:lowDisk", u"less than 1 GB free", false));
    platform::raiseUnhandledError(ErrorEnvelope("minimalHost:badInput", "the input file is empty", "readInput"));
    service->sendSessionStop();

    // Ends the worker, waiting at most one second for one busy in a network exchange. From
    // here on every event is dropped, and a second start() does nothing: one start per process.
    service->stop();

    platform::registerService(nullptr);
    service.reset();
    // The module stays mapped after dlclose (a worker that was let go may still run in it).
    dlclose(library);
    std::printf("minimal-host: session played\n");
    return 0;
}
