// SPDX-License-Identifier: MIT
// The front end, product facts, preferences, run mode, install path and the two host
// notifications: the answers the library copies into its events and requests.
#include "PlatformAdapter.hpp"

#include <krprax/host/filesystem.hpp>
#include <krprax/host/frontend.hpp>
#include <krprax/host/notifications.hpp>
#include <krprax/host/preferences.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace krprax::conformance {
namespace {

// Sets answers through the platform adapter, asks for them again through the functions the library
// calls, and compares the two. Each test sets the answers it relies on, so the tests do not depend
// on their order. Some answers are also asked for from a second thread, which is joined before its
// result is read. Services and slots that refer to a test's local objects are unregistered or
// disconnected before those objects go out of scope.
FrontEndAnswers someAnswers()
{
    FrontEndAnswers answers;
    answers.sessionKey = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    answers.optInChosen = true;
    answers.applicationName = "kit-app";
    answers.applicationKey = "kit-key";
    answers.machineHash = "kit-machine";
    answers.settingsGroup = "kit_group";
    answers.dataStreamsEnabled = true;
    for (int stream = 0; stream <= 10; ++stream) {
        // Even streams are on and odd ones off, and each has its own name: stream 3 is off and
        // called "KIT_STREAM_3". An answer that ignores the number or is off by one fails.
        answers.dataStreamEnabled[stream] = stream % 2 == 0;
        answers.dataStreamNames[stream] = "KIT_STREAM_" + std::to_string(stream);
    }
    return answers;
}

TEST(FrontEnd, TheSessionQuestionsAnswerWhatTheHostSet)
{
    FrontEndAnswers answers = someAnswers();
    platformAdapter().setFrontEnd(answers);
    EXPECT_EQ(prax::getSessionKey(), answers.sessionKey);
    EXPECT_TRUE(prax::isOptInChosen());
    EXPECT_EQ(prax::getApplicationName(), answers.applicationName);
    EXPECT_EQ(prax::getApplicationKey(), answers.applicationKey);
    EXPECT_EQ(prax::getMachineHash(), answers.machineHash);
    EXPECT_EQ(prax::getSettingsGroup(), answers.settingsGroup);
    EXPECT_TRUE(prax::areDataStreamsEnabled());
    // Both flags are turned over and set again, so a constant answer, or one kept from the first
    // setting, fails.
    answers.optInChosen = false;
    answers.dataStreamsEnabled = false;
    platformAdapter().setFrontEnd(answers);
    EXPECT_FALSE(prax::isOptInChosen());
    EXPECT_FALSE(prax::areDataStreamsEnabled());
}

TEST(FrontEnd, EveryOneOfTheElevenDataStreamsIsAnsweredByNumber)
{
    const FrontEndAnswers answers = someAnswers();
    platformAdapter().setFrontEnd(answers);
    // The range comes from the library's header while someAnswers fills 0 to 10; if the header's
    // range grows, someAnswers has to grow with it.
    for (int stream = prax::FirstDataStream; stream <= prax::LastDataStream; ++stream) {
        SCOPED_TRACE(stream);
        EXPECT_EQ(prax::isDataStreamEnabled(static_cast<prax::DataStream>(stream)), answers.dataStreamEnabled[stream]);
        EXPECT_EQ(prax::getDataStreamName(static_cast<prax::DataStream>(stream)), answers.dataStreamNames[stream]);
    }
}

TEST(FrontEnd, TheSessionKeyCanBeAskedFromTheWorkerAndAHostThreadAlike)
{
    platformAdapter().setFrontEnd(someAnswers());
    std::string onWorker;
    // The join comes before the read, so the string needs no lock.
    std::thread([&onWorker] { onWorker = prax::getSessionKey(); }).join();
    EXPECT_EQ(onWorker, prax::getSessionKey());
}

// Writes each reported error or warning as one line with "|" between its parts, so that one
// comparison covers the number of calls, their order and their arguments. The empty overrides only
// complete the interface.
class RecordingService : public prax::detail::PRAXService {
public:
    void start() override {}
    void connectCallbacks() override {}
    void stop() override {}
    void sendSessionStart() override {}
    void sendUnhandledError(const std::string& identifier, const std::string& message,
                            const std::string& functionName) override
    {
        calls.push_back("error|" + identifier + "|" + message + "|" + functionName);
    }
    void sendWarning(const std::string& identifier, const std::string& message) override
    {
        calls.push_back("warning|" + identifier + "|" + message);
    }
    void sendSessionStop() override {}
    void sendUpdate(const std::string&) override {}
    void sendStartupTiming(std::uint64_t, const std::string&, double, double, double) override {}
    void logFunctionUsage(const std::string&) override {}

    std::vector<std::string> calls;
};

TEST(FrontEnd, TheReportingFunctionsForwardToTheRegisteredServiceAsGiven)
{
    RecordingService service;
    platformAdapter().registerService(&service);
    prax::sendUnhandledError("err.id", "it broke", "plot");
    prax::sendWarning("warn.id", "careful");
    // Empty texts have to reach the service too and are recorded as "warning||".
    prax::sendWarning("", "");
    // The service lives on this test's stack, so the platform must let go of the pointer before
    // the test ends.
    platformAdapter().registerService(nullptr);
    EXPECT_EQ(service.calls,
              (std::vector<std::string>{"error|err.id|it broke|plot", "warning|warn.id|careful", "warning||"}));
}

TEST(ProductInfo, TheServiceIsThereAndAnswersTheFactsTheHostSet)
{
    // Each fact gets a different value, so two answers that were swapped would show.
    ProductFacts facts;
    facts.productsInUse = {"KAVLOR", "Signal Toolbox"};
    facts.machineHash = "mh";
    facts.licenseNumber = "L-1";
    facts.entitlementId = "E-1";
    facts.kavlorVersion = "9.1.0";
    facts.releaseFamily = "R2017a";
    facts.osPlatform = "glnxa64";
    facts.osVersion = "Debian 12";
    platformAdapter().setProductFacts(facts);
    const auto service = prax::getProductInfoService();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->productsInUse(), facts.productsInUse);
    EXPECT_EQ(service->machineHash(), facts.machineHash);
    EXPECT_EQ(service->licenseNumber(), facts.licenseNumber);
    EXPECT_EQ(service->entitlementId(), facts.entitlementId);
    EXPECT_EQ(service->kavlorVersion(), facts.kavlorVersion);
    EXPECT_EQ(service->releaseFamily(), facts.releaseFamily);
    EXPECT_EQ(service->osPlatform(), facts.osPlatform);
    EXPECT_EQ(service->osVersion(), facts.osVersion);
}

TEST(ProductInfo, TheServiceKeptFromAnEarlierAskingStillAnswersFromAnyThread)
{
    // Taken before the new facts are set, so a service that copied its facts when it was handed
    // out would give an old answer.
    const auto kept = prax::getProductInfoService();
    ASSERT_TRUE(kept);
    ProductFacts facts;
    facts.releaseFamily = "R2018b";
    platformAdapter().setProductFacts(facts);
    std::string onWorker;
    std::thread([&] { onWorker = kept->releaseFamily(); }).join();
    EXPECT_EQ(onWorker, "R2018b");
}

// Copies the value before freeing it, as the memory belongs to the caller and comes from the C
// allocator. "<unset>" marks a null pointer and so keeps it apart from an empty value.
std::string preference(const char* name)
{
    char* value = svGetPref(name);
    if (value == nullptr) {
        return "<unset>";
    }
    std::string copy(value);
    std::free(value);
    return copy;
}

TEST(Preferences, APreferenceIsHandedBackWithItsTypeCharacterInMemoryTheCallerFrees)
{
    // The first character is the type and stays part of the answer: "Btrue" comes back as "Btrue"
    // and not as "true".
    platformAdapter().setPreference("HTMLUseProxy", "Btrue");
    platformAdapter().setPreference("HTMLProxyHost", "Sproxy.example");
    platformAdapter().setPreference("HTMLProxyPort", "I3128");
    EXPECT_EQ(preference("HTMLUseProxy"), "Btrue");
    EXPECT_EQ(preference("HTMLProxyHost"), "Sproxy.example");
    EXPECT_EQ(preference("HTMLProxyPort"), "I3128");
    // Asked again: a fresh copy each time.
    EXPECT_EQ(preference("HTMLProxyHost"), "Sproxy.example");
    // Cleared again so that later tests in the same process do not find these proxy settings.
    for (const char* name : {"HTMLUseProxy", "HTMLProxyHost", "HTMLProxyPort"}) {
        platformAdapter().clearPreference(name);
    }
}

// The proxy the user chose is read at every start of the service: a change the user made
// since the first read takes effect at the next start.
TEST(Preferences, APreferenceChangedAfterTheFirstReadIsSeen)
{
    platformAdapter().setPreference("HTMLProxyHost", "Sfirst.example");
    EXPECT_EQ(preference("HTMLProxyHost"), "Sfirst.example");
    platformAdapter().setPreference("HTMLProxyHost", "Ssecond.example");
    EXPECT_EQ(preference("HTMLProxyHost"), "Ssecond.example");
    platformAdapter().clearPreference("HTMLProxyHost");
    EXPECT_EQ(preference("HTMLProxyHost"), "<unset>");
}

TEST(Preferences, APreferenceThatIsNotSetIsANullPointer)
{
    platformAdapter().clearPreference("HTMLProxyPassword");
    // Asked directly and not through the helper, so the pointer itself is checked: first for a
    // cleared name, then for one that was never set.
    EXPECT_EQ(svGetPref("HTMLProxyPassword"), nullptr);
    EXPECT_EQ(svGetPref("krpraxConformanceNeverSet"), nullptr);
}

TEST(RunMode, StandaloneModeAnswersWhatTheHostSet)
{
    platformAdapter().setStandaloneMode(true);
    EXPECT_TRUE(svIsStandaloneMode());
    // Both values are tried, so a constant answer cannot pass.
    platformAdapter().setStandaloneMode(false);
    EXPECT_FALSE(svIsStandaloneMode());
}

TEST(InstallPath, TheInstallPathIsTheFolderTheHostSetWithoutATrailingSeparator)
{
    platformAdapter().setInstallPath(u"/opt/kavlor/R2017a");
    EXPECT_EQ(fl::filesystem::get_install_path(), u"/opt/kavlor/R2017a");
}

TEST(Notifications, AnUnhandledErrorReachesEveryConnectedSlotOnceWithItsFacts)
{
    std::vector<std::string> seen;
    const auto slot = [&seen](const ErrorEnvelope& error) {
        seen.push_back(error.getIdentifier() + "|" + error.GetErrorMessage(false) + "|" + error.getFunctionName());
    };
    auto first = Kestrelon::ErrorRecovery::connectUnhandledErrorCallback(slot);
    // The same slot is connected a second time on purpose. One raised error must give two equal
    // lines: one line would mean that a connection was lost or replaced, more than two that a slot
    // was called twice.
    auto second = Kestrelon::ErrorRecovery::connectUnhandledErrorCallback(slot);
    platformAdapter().raiseUnhandledError(ErrorEnvelope("kit:id", "it broke", "plot"));
    // The slots hold a reference to `seen`, so they must be disconnected before it is destroyed.
    first.disconnect();
    second.disconnect();
    EXPECT_EQ(seen, (std::vector<std::string>{"kit:id|it broke|plot", "kit:id|it broke|plot"}));
}

TEST(Notifications, AnIssuedWarningReachesTheSlotWithItsFactsAndDisabledFlag)
{
    std::vector<std::string> seen;
    auto connection = builtins::connectIssuedWarningCallback([&seen](const builtins::Warning& warning) {
        seen.push_back(warning.getIdentifier() + "|" + (warning.getWasDisabled() ? "disabled" : "enabled") + "|" +
                       std::to_string(warning.getMessage().size()));
    });
    platformAdapter().issueWarning(builtins::Warning("kit:warn", u"sch\u00f6n", false));
    // A disabled warning with an empty text must still reach the slot, with its flag set and
    // length 0.
    platformAdapter().issueWarning(builtins::Warning("kit:off", u"", true));
    connection.disconnect();
    EXPECT_EQ(seen, (std::vector<std::string>{"kit:warn|enabled|5", "kit:off|disabled|0"}));
}

// The library connects its listener at start, the host may have connected its own before
// or connect one after: each is told of every warning.
TEST(Notifications, ASecondWarningListenerDoesNotReplaceTheFirst)
{
    std::vector<std::string> seen;
    auto first = builtins::connectIssuedWarningCallback(
        [&seen](const builtins::Warning& warning) { seen.push_back("first|" + warning.getIdentifier()); });
    auto second = builtins::connectIssuedWarningCallback(
        [&seen](const builtins::Warning& warning) { seen.push_back("second|" + warning.getIdentifier()); });
    platformAdapter().issueWarning(builtins::Warning("kit:both", u"m", false));
    second.disconnect();
    platformAdapter().issueWarning(builtins::Warning("kit:first", u"m", false));
    first.disconnect();
    std::sort(seen.begin(), seen.begin() + std::min<std::size_t>(seen.size(), 2));
    EXPECT_EQ(seen, (std::vector<std::string>{"first|kit:both", "second|kit:both", "first|kit:first"}));
}

// The library disconnects its slots at stop and may then be unloaded: a slot called after
// its disconnection runs code that is gone. These slots end the process as that would.
[[noreturn]] void calledAfterDisconnection(const char* slot)
{
    std::fprintf(stderr, "a disconnected %s slot was called\n", slot);
    std::abort();
}
void disconnectedErrorSlot(const ErrorEnvelope&)
{
    calledAfterDisconnection("unhandled-error");
}
void disconnectedWarningSlot(const builtins::Warning&)
{
    calledAfterDisconnection("warning");
}

TEST(Notifications, ADisconnectedSlotIsNoLongerCalled)
{
    auto error = Kestrelon::ErrorRecovery::connectUnhandledErrorCallback(&disconnectedErrorSlot);
    auto warning = builtins::connectIssuedWarningCallback(&disconnectedWarningSlot);
    error.disconnect();
    warning.disconnect();
    EXPECT_FALSE(error.connected());
    EXPECT_FALSE(warning.connected());
    platformAdapter().raiseUnhandledError(ErrorEnvelope("kit:id", "m", "f"));
    platformAdapter().issueWarning(builtins::Warning("kit:warn", u"m", false));
}

}  // namespace
}  // namespace krprax::conformance
