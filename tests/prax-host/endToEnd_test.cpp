// SPDX-License-Identifier: MIT
// The whole flow as a user meets it: prax-host, a separate process, loads the built
// library and plays a scripted session against the collector running in this test over
// real HTTPS; the configuration it serves lands typed in the settings file, and the date it
// sets keeps the second run from asking again.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"
#include "collector/records/secretHeaders.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <set>

namespace krprax::test {
namespace {

namespace pt = boost::property_tree;
using collector::Collector;
using collector::ReceivedEvent;

// Reaches the host through its environment, and the recorded headers are later compared with its
// fingerprint.
const char* const applicationKey = "e2e-application-key-41c9";

// The seven keys cover the typed conversions: a date, numbers of several widths, a list of
// booleans that mixes words with 1, text outside ASCII, and 9000000000, which does not fit in 32
// bits. A key added here needs a row in the test's expected map, because the sizes are compared
// too.
const char* const configuration = R"(<?xml version="1.0" encoding="utf-8"?>
<settings name="kavlor">
    <settings name="prax">
        <settings name="prax_host">
            <key name="nextStatusCheck" type="date"><value>2099-01-01</value></key>
            <key name="maxEventsPerSession" type="int32"><value>250</value></key>
            <key name="retryLimit" type="uint8"><value>3</value></key>
            <key name="sampleRate" type="double"><value>0.25</value></key>
            <key name="streamsEnabled" type="bool" isList="true"><value>true</value><value>false</value><value>1</value></key>
            <key name="greeting" type="string"><value>Grüße – 東京</value></key>
            <key name="offsets" type="int64" isList="true"><value>-5</value><value>9000000000</value></key>
        </settings>
    </settings>
</settings>
)";

// Quoted words keep blanks and markup; the install path below makes "toolbox/..." relative.
const char* const script = R"(# the session of the end-to-end test
timings
timing 2 "custom phase" 1.5 0.25 0
start
function /opt/e2e-app/toolbox/stats/mean.m
function \opt\e2e-app\toolbox\stats\mean.m
function /opt/e2e-app/toolbox/signal/fft.m
function /home/someone/private.m
warning e2e:lowMemory "Memory <low> & falling"
error e2e:badIndex "Index exceeds 3 \"elements\"" "analysis>mean"
stop
)";

// The type attribute as written in the file, and the value's text with list items joined by
// commas.
struct SettingInFile {
    std::string type, text;
};

// kavlor.prax.prax_host values at the "user" level, as the settings file holds them.
std::map<std::string, SettingInFile> configuredSettingsInFile(const std::string& file)
{
    // read_xml throws when the file is absent or malformed, so such a file fails the test instead
    // of reading as no settings.
    pt::ptree document;
    pt::read_xml(file, document);
    const pt::ptree* node = &document.get_child("settings");
    // Goes down one level per name. The names are attributes of equally tagged nodes, so a single
    // property tree path cannot select them.
    for (const char* name : {"kavlor", "prax", "prax_host"}) {
        const pt::ptree* next = nullptr;
        for (const auto& child : *node) {
            if (child.first == "node" && child.second.get<std::string>("<xmlattr>.name", "") == name) {
                next = &child.second;
            }
        }
        // A missing level gives an empty map, which the size comparison in the test then reports.
        if (next == nullptr) {
            return {};
        }
        node = next;
    }
    std::map<std::string, SettingInFile> settings;
    for (const auto& child : *node) {
        // The property tree keeps attributes as a child beside the real elements. Testing the tag
        // first skips that child; asking it for a level would throw, since get has no default
        // here.
        if (child.first != "value" || child.second.get<std::string>("<xmlattr>.level") != "user") {
            continue;
        }
        const std::string type = child.second.get<std::string>("<xmlattr>.type");
        std::string text;
        // rfind at position 0 is a prefix test: vector:bool goes to the list branch, uint8 to the
        // plain one.
        if (type.rfind("vector:", 0) != 0) {
            text = child.second.data();
        } else {
            // The tag test skips the attribute child again. Items true, false and true become
            // "true,false,true".
            for (const auto& item : child.second) {
                if (item.first == "item") {
                    text += (text.empty() ? "" : ",") + item.second.data();
                }
            }
        }
        settings[child.second.get<std::string>("<xmlattr>.key")] = {type, text};
    }
    return settings;
}

// A missing entry reads as "<missing>", so a failed comparison shows what was absent.
std::string entry(const std::map<std::string, std::string>& values, const std::string& name)
{
    const auto found = values.find(name);
    return found != values.end() ? found->second : "<missing " + name + ">";
}

// Keeps document order, which the comparison of the products relies on.
std::vector<std::string> childTexts(const pt::ptree& parent, const std::string& childName)
{
    std::vector<std::string> texts;
    for (const auto& child : parent) {
        if (child.first == childName) {
            texts.push_back(child.second.data());
        }
    }
    return texts;
}

// Each test gets its own folder and collector, so settings saved by one cannot reach another,
// while the runs inside one test share both.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The answer and the files must be in place before runHost starts the process, which is
        // given only the collector's URL and the paths.
        collector_.setConfigResponse(200, configuration);
        collector_.writeCaFile(folder_.file("ca.pem"));
        folder_.write("whitelist.txt", "toolbox/stats/*   # statistics\ntoolbox/signal/fft.m\n");
        folder_.write("session.txt", script);
    }

    // Every call names the same settings file, so a second run starts from what the first one
    // saved.
    ProcessResult runHost() const
    {
        // Taking the install path off /opt/e2e-app/toolbox/signal/fft.m leaves
        // toolbox/signal/fft.m, the form in which the whitelist is written.
        return runProcess(PRAX_HOST_PATH,
                          {"--collector", collector_.baseUrl(), "--ca-file", folder_.file("ca.pem"), "--settings",
                           folder_.file("settings.xml"), "--whitelist", folder_.file("whitelist.txt"), "--script",
                           folder_.file("session.txt"), "--install-path", "/opt/e2e-app/", "--print-settings", "--log",
                           "*=16"},
                          {{"PRAX_HOST_APPLICATION_KEY", applicationKey}, {"KRPRAX_LOG_LEVELS", ""}},
                          folder_.path().string(), std::chrono::seconds(60));
    }

    TemporaryFolder folder_;
    Collector collector_;
};

TEST_F(EndToEnd, SessionReachesTheCollectorAndTheConfigurationPersists)
{
    const ProcessResult first = runHost();
    // Checked first, so that a run that hit the 60 second limit is reported as such and not
    // through its exit code.
    ASSERT_FALSE(first.timedOut);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err.find("Exception caught"), std::string::npos) << first.err;
    ASSERT_TRUE(collector_.waitForEvents(4, std::chrono::seconds(10))) << first.out << first.err;

    // Held by value, so the events and the references taken into their payloads stay valid after
    // collector_.clear() and can be compared with the second run.
    const std::vector<ReceivedEvent> events = collector_.events();
    // The exact count must stop the test on a mismatch: the loop indexes keys by event, and
    // events[3] is read further down.
    ASSERT_EQ(events.size(), 4u);
    // In the order of the script: start, warning, error, stop.
    const std::vector<std::string> keys{"KAVLOR_PRAX_STARTUP_DATA", "KAVLOR_PRAX_WARNING_DATA",
                                        "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", "KAVLOR_PRAX_SHUTDOWN_DATA"};
    const pt::ptree& startup = events[0].payload.get_child("kavlorPRAXStartupData");
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(events[i].eventKey, keys[i]);
        // 32 hexadecimal digits and 4 hyphens make 36 characters.
        EXPECT_EQ(events[i].sessionKey.size(), 36u) << "a UUID: " << events[i].sessionKey;
        EXPECT_EQ(events[i].sessionKey, events[0].sessionKey);
        const auto& headers = events[i].request.headers;
        EXPECT_EQ(entry(headers, "x-kr-authentication"), krprax::collector::secretFingerprint(applicationKey));
        EXPECT_EQ(entry(headers, "x-kr-udc-application-name"), "prax-host");
        EXPECT_EQ(entry(headers, "content-type"), "application/xml");
        // Compared with the locale the startup event reports, so the check does not depend on the
        // locale the tests run under.
        EXPECT_EQ(entry(headers, "accept-language"), startup.get<std::string>("kavlorLocale"));
        EXPECT_EQ(events[i].request.path, "/udc/service/v1/events");
    }

    // The measured phases and the scripted one, each with its four attributes.
    std::set<std::string> timingNames;
    for (const auto& timing : startup.get_child("startupTiming")) {
        timingNames.insert(timing.second.data());
        // Read as text: GCC 12 sees the numeric translators' optional as maybe uninitialized.
        const auto number = [&timing](const char* name) {
            // get without a default throws when the attribute is missing, and stod throws when it
            // is not a number, so either fails the test.
            return std::stod(timing.second.get<std::string>(std::string("<xmlattr>.") + name));
        };
        // The scripted phase has depth 2, total 1.5, item 0.25 and gap 0. It passes with 1.5 >=
        // 0.25 and sits exactly on the two other limits, 0 >= 0 and 2 <= 2.
        EXPECT_GE(number("total"), number("item"));
        EXPECT_GE(number("gap"), 0.0);
        EXPECT_LE(number("depth"), 2.0);
    }
    for (const char* name : {"prax-host dlopen", "prax-host service start", "prax-host startup", "custom phase"}) {
        // A set holds a name at most once, so this shows that the phase was reported, not how
        // often.
        EXPECT_EQ(timingNames.count(name), 1u) << name;
    }
    EXPECT_FALSE(startup.get<std::string>("installationId").empty());
    EXPECT_EQ(startup.get<std::string>("releaseFamily"), "R2026b");

    const pt::ptree& warning = events[1].payload.get_child("kavlorPRAXWarning");
    EXPECT_EQ(warning.get<std::string>("warningId"), "e2e:lowMemory");
    // Parsing the payload has undone the XML escaping, so equality shows that the markup
    // characters travelled as text.
    EXPECT_EQ(warning.get<std::string>("warningMessage"), "Memory <low> & falling");
    const pt::ptree& error = events[2].payload.get_child("kavlorPRAXUnhandledError");
    EXPECT_EQ(error.get<std::string>("errorId"), "e2e:badIndex");
    EXPECT_EQ(error.get<std::string>("errorMessage"), "Index exceeds 3 \"elements\"");
    EXPECT_EQ(error.get<std::string>("functionName"), "analysis>mean");

    // Two spellings of mean.m count once; only whitelisted names are reported, relative.
    const pt::ptree& shutdown = events[3].payload.get_child("kavlorPRAXShutdownData");
    // Four function lines give three names: mean.m, fft.m and private.m. The last is outside the
    // whitelist, so it is counted here but missing from the list below.
    EXPECT_EQ(shutdown.get<std::string>("totalUniqueFunctionsCalled"), "3");
    const std::vector<std::string> functions = childTexts(shutdown.get_child("functionUsage"), "function");
    // Compared as sets, which leaves the order of the functions open; the products below must come
    // in the given order.
    EXPECT_EQ(std::set<std::string>(functions.begin(), functions.end()),
              (std::set<std::string>{"toolbox/stats/mean.m", "toolbox/signal/fft.m"}));
    EXPECT_EQ(childTexts(shutdown.get_child("products"), "product"),
              (std::vector<std::string>{"prax-host", "prax-host-demo-toolbox"}));
    EXPECT_EQ(startup.get<std::string>("installationId"), shutdown.get<std::string>("installationId"));

    // front() on an empty list is undefined, so a wrong count has to stop the test before the next
    // line.
    ASSERT_EQ(collector_.configRequests().size(), 1u);
    const collector::ReceivedRequest request = collector_.configRequests().front();
    EXPECT_EQ(entry(request.query, "applicationName"), "prax-host") << request.target;
    EXPECT_EQ(entry(request.query, "settingsGroup"), "prax_host") << request.target;

    const auto settings = configuredSettingsInFile(folder_.file("settings.xml"));
    // Dates and strings are both stored as u16string, and the 1 in streamsEnabled comes back as
    // true.
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"nextStatusCheck", {"u16string", "2099-01-01"}},
        {"maxEventsPerSession", {"int32", "250"}},
        {"retryLimit", {"uint8", "3"}},
        {"sampleRate", {"double", "0.25"}},
        {"streamsEnabled", {"vector:bool", "true,false,true"}},
        {"greeting", {"u16string", "Grüße – 東京"}},
        {"offsets", {"vector:int64", "-5,9000000000"}}};
    // The size catches keys that should not be there, the loop those that are missing.
    EXPECT_EQ(settings.size(), expected.size());
    for (const auto& [key, typeAndText] : expected) {
        SCOPED_TRACE(key);
        ASSERT_EQ(settings.count(key), 1u);
        EXPECT_EQ(settings.at(key).type, typeAndText.first);
        EXPECT_EQ(settings.at(key).text, typeAndText.second);
    }
    EXPECT_NE(first.out.find("event posts: 4 completed, 0 failed; configuration requests: 1 completed, 0 failed"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("kavlor.prax.prax_host.retryLimit (uint8) = 3"), std::string::npos) << first.out;
    // The host prints a list in brackets with a blank after each comma, unlike the text that
    // configuredSettingsInFile joins.
    EXPECT_NE(first.out.find("kavlor.prax.prax_host.streamsEnabled (vector:bool) = [true, false, true]"),
              std::string::npos)
        << first.out;

    // The stored check date is far ahead: the next session asks nothing, and keeps its identity.
    collector_.clear();
    const ProcessResult second = runHost();
    ASSERT_FALSE(second.timedOut);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    ASSERT_TRUE(collector_.waitForEvents(4, std::chrono::seconds(10))) << second.out << second.err;
    // Checked after the host has ended, when no later request from that run can follow.
    EXPECT_TRUE(collector_.configRequests().empty());
    EXPECT_NE(second.out.find("configuration requests: 0 completed, 0 failed"), std::string::npos) << second.out;
    const std::vector<ReceivedEvent> again = collector_.events();
    EXPECT_NE(again[0].sessionKey, events[0].sessionKey) << "a fresh session key per run";
    EXPECT_EQ(again[0].payload.get<std::string>("kavlorPRAXStartupData.installationId"),
              startup.get<std::string>("installationId"));
    // No configuration was requested this time, so these keys come from the first run and have
    // survived the second.
    EXPECT_EQ(configuredSettingsInFile(folder_.file("settings.xml")).size(), expected.size());
}

}  // namespace
}  // namespace krprax::test
