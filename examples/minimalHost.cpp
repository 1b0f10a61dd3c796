// SPDX-License-Identifier: MIT
// A minimal host: loads the usage-data module the way an application's front end does and
// plays one session through it.   minimal-host [COLLECTOR_URL [CA_FILE]]
#include <krprax/host/notifications.hpp>
#include <krprax/host/prax_service.hpp>
#include <krprax/host/settings.hpp>
#include <krprax/platform/control.hpp>
#include <krprax/platform/installation.hpp>  // implFile: where the module is installed

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace platform = krprax::platform;

int main(int argc, char** argv)
try {
    // Asked before anything is loaded: where the user (DO_NOT_TRACK, their own file) or the
    // administrator (/etc/krprax/collection.conf) said no, nothing is loaded and nothing sent.
    const platform::CollectionPermission permission = platform::collectionPermission();
    if (!permission.allowed) {
        std::printf("minimal-host: collection is off (%s): nothing was loaded or sent\n", permission.reason.c_str());
        return 0;
    }

    // Where events go: COLLECTOR_URL (https://HOST:PORT, e.g. a local prax-collector) instead
    // of the built-in service; the CA to trust: CA_FILE, else SSL_CERT_FILE, else the system's.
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

    // Who is asking: the front end's answers (every event's headers) and the product's facts
    // (session start and stop); facts left unset are read from this machine.
    platform::FrontEndAnswers answers;
    answers.applicationName = "minimal-host";
    const char* key = std::getenv("MINIMAL_HOST_APPLICATION_KEY");
    answers.applicationKey = key != nullptr ? key : "minimal-host-demo-key";
    answers.settingsGroup = "minimal_host";
    platform::setFrontEnd(answers);
    platform::ProductFacts facts;
    facts.licenseNumber = "MH-0000001";
    facts.entitlementId = "minimal-host-entitlement";
    facts.kavlorVersion = "1.0.0";
    facts.releaseFamily = "R2026b";
    platform::setProductFacts(facts);

    // The settings keep the installation's identifier and what the configuration service
    // delivers; the lock keeps a second host from losing our update or its own.
    const std::string settingsFile = "minimal-host-settings.xml";
    platform::SettingsFileLock lock(settingsFile);
    platform::loadSettings(settingsFile);
    const auto prax =
        settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID)->getNode("kavlor.prax");
    if (prax->get<std::u16string>("installationId", "").empty()) {
        prax->setAny("installationId", std::u16string(u"minimal-host-installation-1"), "installation");
    }

    void* library = dlopen(platform::implFile, RTLD_NOW | RTLD_LOCAL);
    const auto load =
        reinterpret_cast<PraxLoadServiceImplFn>(library ? dlsym(library, "praxLoadServiceImpl") : nullptr);
    const auto version = reinterpret_cast<PraxImplVersionFn>(library ? dlsym(library, "praxImplVersion") : nullptr);
    if (load == nullptr || version == nullptr) {
        std::fprintf(stderr, "minimal-host: cannot load '%s': %s\n", platform::implFile, dlerror());
        return 1;
    }
    std::printf("minimal-host: loaded %s, version %s\n", platform::implFile, version());

    std::unique_ptr<prax::detail::PRAXService> service(load());
    platform::registerService(service.get());  // the platform's notifications reach it
    service->start();                          // creates the worker; events before it are dropped
    service->connectCallbacks();               // unhandled errors and warnings become events

    // Timings are reported by the next session start, so they come first (seconds).
    service->sendStartupTiming(0, "minimal-host startup", 0.25, 0.05, 0.0);
    service->sendStartupTiming(1, "minimal-host load settings", 0.2, 0.2, 0.0);
    service->sendSessionStart();
    service->logFunctionUsage("/opt/minimal-host/toolbox/stats/mean.m");  // named at stop if whitelisted
    platform::issueWarning(builtins::Warning("minimalHost:lowDisk", u"less than 1 GB free", false));
    platform::raiseUnhandledError(ErrorEnvelope("minimalHost:badInput", "the input file is empty", "readInput"));
    service->sendSessionStop();
    service->stop();  // ends the worker, waiting at most one second; one start per process

    platform::registerService(nullptr);
    service.reset();
    dlclose(library);  // the module stays mapped: a worker that stop let go may still run in it
    platform::saveSettings(settingsFile);

    // Posts that ended; one a worker stop let go was still in (with the events queued behind
    // it) may never arrive, so it is counted apart rather than left out.
    const platform::HttpRequestCounts counts = platform::httpRequestCounts();
    std::printf("minimal-host: event posts: %llu accepted, %llu failed, %llu still in flight at stop\n",
                static_cast<unsigned long long>(counts.postsCompleted),
                static_cast<unsigned long long>(counts.postsFailed),
                static_cast<unsigned long long>(platform::httpRequestsInFlight()));
    return counts.postsCompleted > 0 ? 0 : 1;  // why not: the platform's "http" logger said it on stderr
} catch (const std::exception& error) {
    std::fprintf(stderr, "minimal-host: %s\n", error.what());
    return 1;
}
