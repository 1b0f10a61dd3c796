// SPDX-License-Identifier: MIT
#include "prax-host/runHost.hpp"

#include "prax-host/ExitCode.hpp"
#include "prax-host/ServiceLoader.hpp"
#include "prax-host/SessionScript.hpp"
#include "prax-host/applyLogLevels.hpp"
#include "prax-host/builtInSession.hpp"
#include "prax-host/collectionIsOff.hpp"
#include "prax-host/defaultLibraryPath.hpp"
#include "prax-host/playSession.hpp"
#include "prax-host/prepareHostSettings.hpp"
#include "prax-host/printSettings.hpp"
#include "prax-host/readFunctionPaths.hpp"
#include "prax-host/sampleFunctionPaths.hpp"

#include <krprax/host/filesystem.hpp>
#include <krprax/host/i18n.hpp>

#include <krprax/platform/control.hpp>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdlib>
#include <optional>
#include <ostream>

namespace praxhost {
namespace {

namespace platform = krprax::platform;

// Runs the host from configuration to exit status. The options first become environment variables,
// log masks and platform answers, and the events are prepared; then the settings are locked and
// loaded, and only after that is the library opened and its service started. The session is played
// against the running service, which is stopped before the request counts are read and the
// settings saved. The order matters: the platform must be ready before the service uses it, and
// the failures reported through the exit code at the end come after the save.
void setEnvironment(const Options& options)
{
    if (!options.collectorUrl.empty()) {
        std::string base = options.collectorUrl;
        // Drops all trailing slashes so that the joined address has just one: a base ending in
        // "//" still gives "/udc/service/v1" after the host part.
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        // The final 1 makes the option win over a value already in the environment.
        setenv("KR_WS_UDC_OVERRIDE", (base + "/udc/service/v1").c_str(), 1);
        setenv("KR_WS_PRAX_OVERRIDE", (base + "/praxws/service/v1").c_str(), 1);
    }
    if (!options.whitelistFile.empty()) {
        setenv("KR_WS_FUNCTION_WHITELIST_FILE", options.whitelistFile.c_str(), 1);
    }
}

void setUpPlatform(const Options& options)
{
    platform::FrontEndAnswers answers;
    answers.sessionKey = boost::uuids::to_string(boost::uuids::random_generator()());
    answers.applicationName = "prax-host";
    answers.applicationKey = options.applicationKey;
    answers.settingsGroup = "prax_host";
    answers.optInChosen = options.optInChosen;
    answers.dataStreamsEnabled = options.dataStreamsEnabled;
    for (int stream : options.disabledStreams) {
        answers.dataStreamEnabled.at(static_cast<std::size_t>(stream)) = false;
    }
    platform::setFrontEnd(answers);

    // Facts a real product knows about itself; the machine's own facts fill the rest.
    platform::ProductFacts facts;
    facts.productsInUse = {"prax-host", "prax-host-demo-toolbox"};
    facts.licenseNumber = "DEMO-0000000";
    facts.entitlementId = "prax-host-demo-entitlement";
    facts.kavlorVersion = "1.0.0";
    facts.releaseFamily = "R2026b";
    platform::setProductFacts(facts);

    if (!options.installPath.empty()) {
        platform::setInstallPath(fl::i18n::to_ustring(options.installPath));
    }
    for (const auto& [name, value] : options.preferences) {
        platform::setPreference(name, value);
    }
    platform::HttpClientOptions http = platform::httpClientOptions();
    http.caFile = options.caFile;
    http.journalFile = options.journalFile;
    platform::setHttpClientOptions(http);
}

// A script replaces the built-in session entirely, so the functions file is then not read. The
// sample paths use the platform's install path, so setUpPlatform must have run before this.
std::vector<SessionEvent> sessionEvents(const Options& options)
{
    if (!options.scriptFile.empty()) {
        return readSessionScript(options.scriptFile);
    }
    return builtInSession(options.functionsFile.empty()
                              ? sampleFunctionPaths(fl::i18n::to_string(fl::filesystem::get_install_path()))
                              : readFunctionPaths(options.functionsFile));
}

// Runs one step on the settings file and turns a standard exception into a HostFailure with the
// settings exit code. The verb passed in completes the message, as in "cannot load the settings
// file".
template <class Action>
void onSettingsFile(const char* what, const std::string& file, Action&& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        throw HostFailure(ExitSettings,
                          std::string("cannot ") + what + " the settings file " + file + ": " + error.what());
    }
}

}  // namespace

void runHost(const Options& options, const StopSignals& signals, PhaseTimer& timer, std::ostream& out)
{
    // Before anything is set up, loaded or sent: the machine's or the user's no is final.
    if (collectionIsOff(out)) {
        return;
    }
    const PhaseTimer::Clock::time_point startupBegin = PhaseTimer::Clock::now();
    std::vector<SessionEvent> events;
    timer.measure(1, "prax-host configure", [&] {
        setEnvironment(options);
        applyLogLevels(options.logSpec);
        setUpPlatform(options);
        events = sessionEvents(options);
    });
    // Held until the save, so another host on the same file waits rather than losing its update or ours.
    std::optional<platform::SettingsFileLock> settingsLock;
    timer.measure(1, "prax-host load settings", [&] {
        try {
            // A signal ends the wait: who is told to quit does not wait out another host.
            onSettingsFile("lock", options.settingsFile, [&] {
                settingsLock.emplace(options.settingsFile, options.settingsWait,
                                     [&signals] { return signals.received() != 0; });
            });
        } catch (const HostFailure&) {
            if (const int signal = signals.received(); signal != 0) {
                throw HostFailure(static_cast<ExitCode>(ExitSignalBase + signal),
                                  std::string("stopped by ") + StopSignals::name(signal) +
                                      " while waiting for the settings lock " + options.settingsFile +
                                      ".lock: nothing was loaded, sent or saved");
            }
            throw;
        }
        onSettingsFile("load", options.settingsFile, [&] { platform::loadSettings(options.settingsFile); });
        prepareHostSettings("prax_host");
    });

    std::optional<ServiceLoader> library;
    const std::string libraryPath = options.library.empty() ? defaultLibraryPath() : options.library;
    timer.measure(1, "prax-host dlopen", [&] { library.emplace(libraryPath); });
    out << "prax-host: loaded " << library->path() << ", version " << library->version() << '\n';

    std::unique_ptr<prax::detail::PRAXService> service = library->loadService();
    // The front end forwards the notifications to this object only while it exists.
    platform::registerService(service.get());
    struct Unregister {
        ~Unregister() { platform::registerService(nullptr); }
    } unregister;
    timer.measure(1, "prax-host service start", [&] { service->start(); });
    timer.measure(1, "prax-host connect callbacks", [&] { service->connectCallbacks(); });
    timer.record(0, "prax-host startup", startupBegin, PhaseTimer::Clock::now());

    playSession(
        *service, events, timer.phases(), [&signals] { return signals.received() != 0; }, out);

    const PhaseTimer::Clock::time_point stopBegin = PhaseTimer::Clock::now();
    service->stop();
    const double stopSeconds = std::chrono::duration<double>(PhaseTimer::Clock::now() - stopBegin).count();
    out << "prax-host: service stopped in " << stopSeconds << " s\n";

    // Read after stop: a worker still busy then is abandoned, and its request not counted.
    const platform::HttpRequestCounts requests = platform::httpRequestCounts();
    out << "prax-host: event posts: " << requests.postsCompleted << " completed, " << requests.postsFailed
        << " failed; configuration requests: " << requests.getsCompleted << " completed, " << requests.getsFailed
        << " failed\n";
    // stop() lets a worker still busy after its bound go: say so rather than look like a clean end.
    if (const std::uint64_t inFlight = platform::httpRequestsInFlight(); inFlight != 0) {
        out << "prax-host: the service's worker was let go at stop with " << inFlight
            << (inFlight == 1 ? " request" : " requests")
            << " still in flight; that and the events queued behind it may never arrive\n";
    }
    for (const platform::HttpFailureCause& cause : platform::httpFailureCauses()) {
        out << "prax-host: " << cause.count << (cause.count == 1 ? " failure: " : " failures: ") << cause.method << ' '
            << cause.address << " (" << cause.reason << ")\n";
    }

    onSettingsFile("save", options.settingsFile, [&] { platform::saveSettings(options.settingsFile); });
    out << "prax-host: settings saved to " << options.settingsFile << '\n';
    if (options.printSettings) {
        out << "prax-host: settings written by the remote configuration:\n";
        printSettings("user", out);
    }
    if (const int signal = signals.received(); signal != 0) {
        throw HostFailure(static_cast<ExitCode>(ExitSignalBase + signal),
                          std::string("stopped by ") + StopSignals::name(signal) +
                              ": the session was ended, the service stopped and the settings saved");
    }
    if (requests.postsCompleted == 0) {
        throw HostFailure(ExitNoPostAccepted, "the collection service accepted none of the session's events");
    }
}

}  // namespace praxhost
