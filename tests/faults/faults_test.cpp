// SPDX-License-Identifier: MIT
// Faults of the network, the servers and the proxy, met by the whole service as a host
// drives it. Every scenario must leave the host unharmed: each host call returns at once,
// the worker logs what went wrong, the next event after the fault is cleared arrives, and
// stop returns in time. Each scenario runs in a fresh process: start and stop run once.
#include "collector/Collector.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/ConnectProxy.hpp"
#include "support/clearProxyEnvironment.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::ConnectProxy;
using krprax::test::requireThat;
using Clock = std::chrono::steady_clock;

// Generous: these catch hangs and blocking, not slowness.
constexpr auto promptHostCall = 1s;
constexpr auto stopBound = 3s;
// Far above the two-second connect and request timeouts that trust() sets, so a fault that shows
// itself only as a timeout still has time to be logged.
constexpr auto logDeadline = 20s;

// What one scenario's fault lives in: the collector, a second collector whose CA the
// client does not trust, a proxy, the environment and the client's options.
class FaultRig {
public:
    FaultRig()
    {
        caFile_ = scratchFile("ca");
        collector.writeCaFile(caFile_);
        trust(caFile_);
        reachCollectorAt(collector.baseUrl());

        krprax::platform::FrontEndAnswers answers;
        answers.sessionKey = "fault-session";
        answers.applicationKey = "fault-application-key";
        krprax::platform::setFrontEnd(answers);
        krprax::platform::setLoggerMask("prax", 17);
        krprax::platform::setLoggerMask("PRAXLogger", 16);
        krprax::platform::setLoggerMask("prax_config", 1);
        krprax::test::clearProxyEnvironment();
    }

    void reachCollectorAt(const std::string& baseUrl)
    {
        ::setenv("KR_WS_UDC_OVERRIDE", (baseUrl + "/udc/service/v1").c_str(), 1);
        ::setenv("KR_WS_PRAX_OVERRIDE", (baseUrl + "/praxws/service/v1").c_str(), 1);
    }

    void trustTheCollector() { trust(caFile_); }

    // The second collector is a temporary that is gone after the statement that writes its CA
    // file. The first one keeps serving with its own certificate, which the client can then no
    // longer verify; trustTheCollector() undoes this.
    void trustAStranger()
    {
        const std::string strangerCa = scratchFile("stranger_ca");
        Collector().writeCaFile(strangerCa);
        trust(strangerCa);
    }

    void goThroughProxy(ConnectProxy::Mode mode)
    {
        // The proxy has to exist before the variable is set, since its port is known only from the
        // object.
        proxy.emplace(mode);
        ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy->port())).c_str(), 1);
    }

    // Only the variable goes; the proxy object lives on until the rig is destroyed, so a
    // connection already made to it is not cut off by clearing the fault.
    void goDirect() { ::unsetenv("https_proxy"); }

    Collector collector;
    std::optional<ConnectProxy> proxy;

private:
    static std::string scratchFile(const std::string& what) { return krprax::test::scratchFile("faults_" + what); }

    // Replaces the client's whole option set, so both timeouts are given again with every change
    // of CA. The request timeout is what ends a post in CollectorNeverAnswers: after two seconds
    // instead of never.
    static void trust(const std::string& caFile)
    {
        krprax::platform::HttpClientOptions options;
        options.caFile = caFile;
        options.connectTimeout = 2s;
        options.requestTimeout = 2s;
        krprax::platform::setHttpClientOptions(options);
    }

    // Kept from the constructor so that trustTheCollector() can return to the same file after
    // trustAStranger().
    std::string caFile_;
};

// The host call that runs into the fault: the configuration scenarios use the session start, the
// others a warning.
enum class Trigger { Warning, SessionStart };

// One row of the table. inject runs after start, and clear must undo it completely, since
// survive() then expects an ordinary warning to arrive. Both are plain function pointers, so the
// lambdas in the table cannot capture anything.
struct FaultScenario {
    const char* name;
    Trigger trigger;
    void (*inject)(FaultRig&);
    void (*clear)(FaultRig&);
    // A fragment of the record that names the failure, found in no record before it (the
    // trace names the address, a port may hold any digits: a match there would end the wait
    // before the post has failed, and the fault be cleared while the event sent into it is
    // still on its way).
    const char* failureInLog;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing scenario would be
// printed as the raw bytes of the struct.
void PrintTo(const FaultScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

void clearEventsFault(FaultRig& rig)
{
    rig.collector.setEventsFault(Fault::None);
}

void answerConfigurationEmpty(FaultRig& rig)
{
    rig.collector.setConfigResponse(200, "");
}

// Gives the member function the plain signature that the clear column of the table needs.
void goDirect(FaultRig& rig)
{
    rig.goDirect();
}

// Builds a well-formed document, so that depth alone can be the reason to refuse it: a depth of 2
// gives "<s><s></s></s>". The 50,000 levels used below make 350,000 bytes, far smaller than the
// document of ConfigurationIsHuge.
std::string nestedDocument(std::size_t depth)
{
    std::string text;
    for (std::size_t n = 0; n < depth; ++n) {
        text += "<s>";
    }
    for (std::size_t n = 0; n < depth; ++n) {
        text += "</s>";
    }
    return text;
}

const FaultScenario scenarios[] = {
    {"CollectorRefusesConnections", Trigger::Warning,
     [](FaultRig& rig) { rig.collector.setEventsFault(Fault::RefuseConnections); }, clearEventsFault,
     "POST https://127.0.0.1"},
    {"NothingListens", Trigger::Warning, [](FaultRig& rig) { rig.reachCollectorAt("https://127.0.0.1:1"); },
     [](FaultRig& rig) { rig.reachCollectorAt(rig.collector.baseUrl()); }, "Couldn't connect"},
    {"CollectorNeverAnswers", Trigger::Warning, [](FaultRig& rig) { rig.collector.setEventsFault(Fault::Hold); },
     clearEventsFault, "timed out"},
    {"CollectorAnswers500", Trigger::Warning, [](FaultRig& rig) { rig.collector.setEventsFault(Fault::Status, 500); },
     clearEventsFault, "HTTP status 500"},
    {"CollectorAnswers429", Trigger::Warning, [](FaultRig& rig) { rig.collector.setEventsFault(Fault::Status, 429); },
     clearEventsFault, "HTTP status 429"},
    {"CollectorAnswers301", Trigger::Warning, [](FaultRig& rig) { rig.collector.setEventsFault(Fault::Redirect301); },
     clearEventsFault, "HTTP status 301"},
    {"CollectorClosesMidResponse", Trigger::Warning,
     [](FaultRig& rig) { rig.collector.setEventsFault(Fault::CloseMidResponse); }, clearEventsFault,
     "POST https://127.0.0.1"},
    {"UntrustedCertificate", Trigger::Warning, [](FaultRig& rig) { rig.trustAStranger(); },
     [](FaultRig& rig) { rig.trustTheCollector(); }, "SSL certificate problem"},
    {"ProxyRefuses", Trigger::Warning, [](FaultRig& rig) { rig.goThroughProxy(ConnectProxy::Mode::RefuseConnections); },
     goDirect, "through proxy http://127.0.0.1"},
    {"ProxyAnswers407", Trigger::Warning, [](FaultRig& rig) { rig.goThroughProxy(ConnectProxy::Mode::Answer407); },
     goDirect, "response 407"},
    {"ProxyClosesAfterConnect", Trigger::Warning,
     [](FaultRig& rig) { rig.goThroughProxy(ConnectProxy::Mode::CloseAfterConnect); }, goDirect,
     "through proxy http://127.0.0.1"},
    {"ProxyOfAnotherScheme", Trigger::Warning,
     [](FaultRig&) { ::setenv("https_proxy", "socks5://u:secret@127.0.0.1:1080", 1); }, goDirect,
     "failed (proxy): not sent: the proxy in https_proxy is refused"},
    {"PlainHttpAddress", Trigger::Warning,
     [](FaultRig& rig) { rig.reachCollectorAt("http://127.0.0.1:" + std::to_string(rig.collector.port())); },
     [](FaultRig& rig) { rig.reachCollectorAt(rig.collector.baseUrl()); }, "the service speaks HTTPS"},
    {"AddressWithoutScheme", Trigger::Warning,
     [](FaultRig& rig) { rig.reachCollectorAt("127.0.0.1:" + std::to_string(rig.collector.port())); },
     [](FaultRig& rig) { rig.reachCollectorAt(rig.collector.baseUrl()); }, "the service speaks HTTPS"},
    {"HostNameDoesNotResolve", Trigger::Warning,
     [](FaultRig& rig) { rig.reachCollectorAt("https://collector.invalid:" + std::to_string(rig.collector.port())); },
     [](FaultRig& rig) { rig.reachCollectorAt(rig.collector.baseUrl()); }, "POST https://collector.invalid"},
    {"ConfigurationIsGarbage", Trigger::SessionStart,
     [](FaultRig& rig) { rig.collector.setConfigResponse(200, "<settings><<&\x01\xff garbage"); },
     answerConfigurationEmpty,
     "Unexpected exception getting prax config: configuration document refused: not well-formed XML"},
    {"ConfigurationIsHuge", Trigger::SessionStart,
     [](FaultRig& rig) { rig.collector.setConfigResponse(200, std::string(3 << 20, ' ') + "<settings/>"); },
     answerConfigurationEmpty, "exceeds the limit"},
    {"ConfigurationIsNestedVeryDeep", Trigger::SessionStart,
     [](FaultRig& rig) { rig.collector.setConfigResponse(200, nestedDocument(50'000)); }, answerConfigurationEmpty,
     "nested deeper than"},
};

// Runs one host call and requires it to come back promptly.
template <class Call>
void promptly(const std::string& what, Call&& call)
{
    // The call runs on this thread and is not interrupted: one that returns after a second or more
    // fails the check, one that never returns does not reach it.
    const auto begin = Clock::now();
    call();
    requireThat(Clock::now() - begin < promptHostCall, what + " blocked the host thread");
}

void survive(const FaultScenario& scenario)
{
    // The order of these three matters: locals are destroyed in reverse, so the service goes
    // first, while the log capture and the collector it may still use exist.
    FaultRig rig;
    krprax::platform::LogCapture capture;
    prax::detail::PRAXServiceImpl service;
    promptly("start", [&] { service.start(); });

    // Injected after start has returned, so the fault meets a service that is already running.
    scenario.inject(rig);
    if (scenario.trigger == Trigger::SessionStart) {
        promptly("sendSessionStart", [&] { service.sendSessionStart(); });
    } else {
        promptly("sendWarning", [&] { service.sendWarning("fault:during", "sent into the fault"); });
    }
    promptly("logFunctionUsage", [&] { service.logFunctionUsage("/opt/app/toolbox/during.m"); });
    const bool failureLogged = capture.waitFor(scenario.failureInLog, logDeadline);
    requireThat(failureLogged, "the log does not name the failure; it holds:\n" + capture.text());

    scenario.clear(rig);
    // Counted after the fault is cleared, so that events recorded earlier cannot satisfy the wait:
    // with one already there, it waits for a second.
    const auto before = rig.collector.events().size();
    promptly("sendWarning", [&] { service.sendWarning("fault:after", "sent once the fault is gone"); });
    requireThat(rig.collector.waitForEvents(before + 1, logDeadline), "the event after the fault never arrived");
    const auto received = rig.collector.events();
    std::string receivedIds;
    for (const auto& event : received) {
        // The default keeps events without a warning identifier in the list, shown with nothing
        // after the colon. The check below reads the identifier without a default, which would
        // throw on such an event, so it compares the event key first.
        receivedIds += " " + event.eventKey + ":" + event.payload.get<std::string>("kavlorPRAXWarning.warningId", "");
    }
    requireThat(received.back().eventKey == "KAVLOR_PRAX_WARNING_DATA" &&
                    received.back().payload.get<std::string>("kavlorPRAXWarning.warningId") == "fault:after",
                "the collector received another event than the one after the fault:" + receivedIds + "\nlog:\n" +
                    capture.text());

    const auto stopBegin = Clock::now();
    service.stop();
    requireThat(Clock::now() - stopBegin < stopBound, "stop took too long");
}

class FaultTable : public testing::TestWithParam<FaultScenario> {};

TEST_P(FaultTable, HostStaysResponsiveTheFailureIsLoggedAndTheNextEventArrives)
{
    const FaultScenario scenario = GetParam();
    EXPECT_IN_FRESH_PROCESS([scenario] { survive(scenario); });
}

// The scenario's name becomes the last part of the test's name, so it must be unique in the table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(scenarios),
                         [](const testing::TestParamInfo<FaultScenario>& info) { return info.param.name; });

}  // namespace
