// SPDX-License-Identifier: MIT
// The report against a database whose answers are known by construction: four sessions
// of set durations over two days, two versions, three installations, an error in two
// sessions, phases at three depths; as the store reads it, as text and as JSON.
#include "StoreUnderTest.hpp"
#include "support/envelopeText.hpp"
#include "support/runProcess.hpp"

#include "collector/records/decodeEnvelope.hpp"
#include "collector/records/parseTimestamp.hpp"
#include "collector/store/CollectorStore.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

namespace krprax::collector::test {
namespace {

using krprax::test::ProcessResult;
using krprax::test::runProcess;

const std::int64_t dayOne = *parseTimestamp("2026-01-01T10:00:00Z");
constexpr std::int64_t second = 1'000'000, day = 86'400 * second;

struct Session {
    const char *key, *installation, *machine, *version, *os, *locale;
    std::int64_t start;
    std::optional<std::int64_t> length;  // none: never stopped
    double boot;                         // seconds; load is half of it, read a quarter
    std::vector<std::string> products, functions;
};

void add(CollectorStore& store, const std::string& session, const char* key, std::int64_t at,
         const std::string& payload, const std::string& application = "prax-app")
{
    Record record;
    record.request.headers["x-kr-udc-application-name"] = application;
    record.kind = Record::Kind::Event;
    record.status = 200;
    record.request.receivedAt = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(at)));
    record.event = decodeEnvelope(envelopeText(session, key, "2026-01-01T10:00:00", payload));
    store.add(record);
}

std::string element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + escapeXml(text) + "</" + name + ">";
}

void fillFixture(CollectorStore& store)
{
    const Session sessions[] = {
        {"s1", "i1", "m1", "R1", "linux", "en_US", dayOne, 10 * second, 2, {"P1"}, {"f/a.m"}},
        {"s2", "i2", "m2", "R1", "linux", "en_US", dayOne + 60 * second, 20 * second, 4, {}, {}},
        {"s3", "i3", "m3", "R2", "windows", "en_US", dayOne + day, 30 * second, 6, {"P1", "P2"}, {"f/a.m", "f/b.m"}},
        {"s4", "i3", "m3", "R2", "windows", "de_DE", dayOne + day + 120 * second, std::nullopt, 8, {}, {}},
    };
    for (const auto& s : sessions) {
        auto timing = [](const char* phase, double total, int depth) {
            return "<event total=\"" + std::to_string(total) + "\" item=\"0\" gap=\"0\" depth=\"" +
                   std::to_string(depth) + "\">" + phase + "</event>";
        };
        add(store, s.key, "KAVLOR_PRAX_STARTUP_DATA", s.start,
            "<kavlorPRAXStartupData>" + element("installationId", s.installation) +
                element("kavlorVersion", s.version) + element("osPlatform", s.os) + element("osVersion", "1") +
                element("machineHash", s.machine) + element("kavlorLocale", s.locale) + "<startupTiming>" +
                timing("boot", s.boot, 0) + timing("load", s.boot / 2, 1) + timing("read", s.boot / 4, 2) +
                "</startupTiming></kavlorPRAXStartupData>");
        if (std::string(s.key) == "s1")
            add(store, s.key, "KAVLOR_PRAX_WARNING_DATA", s.start + second,
                "<kavlorPRAXWarning>" + element("installationId", s.installation) + element("warningId", "w:1") +
                    element("warningMessage", "slow disk") + "</kavlorPRAXWarning>");
        if (std::string(s.key) == "s1" || std::string(s.key) == "s2")
            add(store, s.key, "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", s.start + 2 * second + 8 * second * (s.key[1] - '1'),
                "<kavlorPRAXUnhandledError>" + element("installationId", s.installation) + element("errorId", "e:1") +
                    element("errorMessage", std::string("index out of range in ") + s.key) +
                    element("functionName", "plot") + "</kavlorPRAXUnhandledError>");
        if (!s.length)
            continue;
        std::string products, functions;
        for (const auto& product : s.products)
            products += element("product", product);
        for (const auto& function : s.functions)
            functions += element("function", function);
        add(store, s.key, "KAVLOR_PRAX_SHUTDOWN_DATA", s.start + *s.length,
            "<kavlorPRAXShutdownData>" + element("installationId", s.installation) +
                element("kavlorVersion", s.version) + element("machineHash", s.machine) +
                (products.empty() ? "" : "<products>" + products + "</products>") +
                (functions.empty() ? "" : "<functionUsage>" + functions + "</functionUsage>") +
                "</kavlorPRAXShutdownData>");
    }
}

std::vector<double> quantiles(const Report::Quantiles& q)
{
    return {static_cast<double>(q.count),
            q.minimum,
            q.lowerQuartile,
            q.median,
            q.upperQuartile,
            q.percentile95,
            q.percentile99,
            q.maximum};
}

class CollectorReportOn : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { KRPRAX_SKIP_WITHOUT(GetParam()); }
};
KRPRAX_EACH_STORE(CollectorReportOn);

TEST_P(CollectorReportOn, AnswersEveryQuestionOfTheFixtureAndEveryFilterAppliesToEveryTable)
{
    TestDatabase fixture(GetParam());
    CollectorStore store(fixture.db());
    fillFixture(store);
    Report report = store.report({}, 10, 10);
    EXPECT_EQ(report.span.events, 10);
    EXPECT_EQ(report.span.first, dayOne);
    EXPECT_EQ(report.span.last, dayOne + day + 120 * second);
    EXPECT_EQ(report.sessions.started, 4);
    EXPECT_EQ(report.sessions.stopped, 3);
    EXPECT_EQ(report.sessions.withoutStopKeys, std::vector<std::string>{"s4"});
    EXPECT_EQ(quantiles(report.sessions.durations),
              std::vector<double>({3, 10000, 10000, 20000, 30000, 30000, 30000, 30000}));
    EXPECT_EQ(report.installations, 3);
    EXPECT_EQ(report.machines, 3);
    auto values = [](const std::vector<Report::Breakdown>& rows) {
        std::string text;
        for (const auto& row : rows)
            text += row.value + "=" + std::to_string(row.sessions) + " ";
        return text;
    };
    EXPECT_EQ(values(report.versions), "R1=2 R2=2 ");
    EXPECT_EQ(values(report.systems), "linux 1=2 windows 1=2 ");
    EXPECT_EQ(values(report.locales), "en_US=3 de_DE=1 ");
    EXPECT_EQ(values(report.products), "P1=2 P2=1 ");
    ASSERT_EQ(report.functions.size(), 2u);
    EXPECT_EQ(report.functions[0].name, "f/a.m");
    EXPECT_EQ(report.functions[0].sessions, 2);
    EXPECT_EQ(report.functions[0].installations, 2);
    ASSERT_EQ(report.phases.size(), 3u);
    const char* names[] = {"boot", "load", "read"};
    const char* parents[] = {"", "boot", "load"};
    for (int depth = 0; depth < 3; ++depth) {
        SCOPED_TRACE(names[depth]);
        const auto& phase = report.phases[depth];
        EXPECT_EQ(phase.name, names[depth]);
        EXPECT_EQ(phase.parent, parents[depth]);
        EXPECT_EQ(phase.depth, depth);
        double unit = 2000.0 / (1 << depth);  // ms: boot of s1, then halved per level
        EXPECT_EQ(quantiles(phase),
                  std::vector<double>({4, unit, unit, 2 * unit, 3 * unit, 4 * unit, 4 * unit, 4 * unit}));
    }
    ASSERT_EQ(report.problems.size(), 2u);
    const auto& error = report.problems[0];
    EXPECT_EQ(error.kind + " " + error.id, "error e:1");
    EXPECT_EQ(error.count, 2);
    EXPECT_EQ(error.sessions, 2);
    EXPECT_EQ(error.installations, 2);
    EXPECT_EQ(error.function, "plot");
    EXPECT_EQ(error.firstSeen, dayOne + 2 * second);
    EXPECT_EQ(error.lastSeen, dayOne + 70 * second);
    EXPECT_EQ(error.lastMessage, "index out of range in s2");
    EXPECT_EQ(report.problems[1].id, "w:1");

    struct Case {
        const char* filter;
        Report::Filter given;
        std::int64_t events, started, stopped, installations, bootCount;
        std::size_t problems;
    } cases[] = {
        {"version R2", {std::nullopt, std::nullopt, "R2", std::nullopt, std::nullopt}, 3, 2, 1, 1, 2, 0},
        {"installation i1", {std::nullopt, std::nullopt, std::nullopt, "i1", std::nullopt}, 4, 1, 1, 1, 1, 2},
        {"since the second day",
         {dayOne + day, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         3,
         2,
         1,
         1,
         2,
         0},
        {"until the second day",
         {std::nullopt, dayOne + day, std::nullopt, std::nullopt, std::nullopt},
         7,
         2,
         2,
         2,
         2,
         2},
        {"version R1 and installation i3", {std::nullopt, std::nullopt, "R1", "i3", std::nullopt}, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Report filtered = store.report(c.given, 10, 10);
        EXPECT_EQ(filtered.span.events, c.events);
        EXPECT_EQ(filtered.sessions.started, c.started);
        EXPECT_EQ(filtered.sessions.stopped, c.stopped);
        EXPECT_EQ(filtered.installations, c.installations);
        EXPECT_EQ(filtered.phases.empty() ? 0 : filtered.phases[0].count, c.bootCount);
        EXPECT_EQ(filtered.problems.size(), c.problems);
    }
}

TEST_P(CollectorReportOn, APhaseIsUnderTheNearestShallowerPhaseOfItsOwnTimingAndApplicationInAnyOrder)
{
    TestDatabase fixture(GetParam());
    CollectorStore store(fixture.db());
    auto startup = [](std::vector<std::pair<const char*, int>> phases) {
        std::string timings;
        for (const auto& [phase, depth] : phases)
            timings +=
                "<event total=\"1\" item=\"0\" gap=\"0\" depth=\"" + std::to_string(depth) + "\">" + phase + "</event>";
        return "<kavlorPRAXStartupData><startupTiming>" + timings + "</startupTiming></kavlorPRAXStartupData>";
    };
    // Y's root comes first; X sends a child before its root, and a grandchild after it.
    add(store, "y", "KAVLOR_PRAX_STARTUP_DATA", dayOne, startup({{"init", 0}, {"load", 1}}), "Y");
    add(store, "x", "KAVLOR_PRAX_STARTUP_DATA", dayOne + second, startup({{"load", 1}, {"boot", 0}, {"read", 2}}), "X");
    std::string shown;
    for (const auto& phase : store.report({}, 10, 10).phases)
        shown += phase.application + ":" + std::string(2 * static_cast<std::size_t>(phase.level), ' ') + phase.name +
                 "<" + phase.parent + " ";
    EXPECT_EQ(shown, "Y:init< Y:  load<init X:boot< X:  load<boot X:    read<load ");
}

std::chrono::system_clock::time_point timeAt(std::int64_t micros)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(micros)));
}

TEST_P(CollectorReportOn, PurgingDeletesWhatCameBeforeWithItsFactsAndLeavesTheRestWhole)
{
    TestDatabase fixture(GetParam());
    CollectorStore store(fixture.db());
    // More refused requests than one step deletes, between the first and the second day.
    std::vector<Record> refused(2 * CollectorStore::purgeStep + 7);
    for (auto& record : refused) {
        record.status = 404;
        record.request.receivedAt = timeAt(dayOne + day / 2);
    }
    store.add(refused);
    fillFixture(store);
    const Report::Filter secondDay{dayOne + day, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    Report expected = store.report(secondDay, 10, 10);

    CollectorStore::Counts purged = store.purge(timeAt(dayOne + day));
    EXPECT_EQ(purged.events, 7u);
    EXPECT_EQ(purged.refused, refused.size());
    EXPECT_EQ(purged.requests, 7u + refused.size());
    EXPECT_EQ(store.counts().events, 3u);
    EXPECT_EQ(store.counts().refused, 0u);
    // What is left reports as the second day did before.
    Report left = store.report({}, 10, 10);
    EXPECT_EQ(left.span.events, expected.span.events);
    EXPECT_EQ(left.sessions.started, expected.sessions.started);
    EXPECT_EQ(left.sessions.stopped, expected.sessions.stopped);
    EXPECT_EQ(left.installations, expected.installations);
    EXPECT_EQ(left.products.size(), expected.products.size());
    EXPECT_EQ(left.functions.size(), expected.functions.size());
    ASSERT_EQ(left.phases.size(), 3u);
    EXPECT_EQ(left.phases[0].count, 2);
    EXPECT_EQ(store.eventKeys(), (std::vector<std::string>{"KAVLOR_PRAX_SHUTDOWN_DATA", "KAVLOR_PRAX_STARTUP_DATA"}));

    EXPECT_EQ(store.purge(timeAt(dayOne + day)).requests, 0u) << "nothing older is left";
    const std::atomic<bool> stopping{true};
    EXPECT_EQ(store.purge(std::chrono::system_clock::now(), &stopping).requests, 0u) << "no step begins once stopped";
    EXPECT_EQ(store.purge(std::chrono::system_clock::now()).events, 3u);
    Report none = store.report({}, 10, 10);
    EXPECT_EQ(none.span.events, 0);
    EXPECT_TRUE(none.phases.empty() && none.functions.empty() && none.products.empty() && none.problems.empty());
    EXPECT_TRUE(store.eventKeys().empty()) << "the events' facts went with them";
}

TEST_P(CollectorReportOn, PrintsTheFixtureAsTextAndAsOneJsonDocumentWithItsFilters)
{
    TestDatabase fixture(GetParam());
    const std::string& database = fixture.db();
    {
        CollectorStore store(database);
        fillFixture(store);
    }
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"report", "--db", database});
        return runProcess(PRAX_COLLECTOR_PATH, arguments, {}, {}, std::chrono::seconds(30));
    };
    ProcessResult text = run({});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (
        const char* line : {
            "2026-01-01T10:00:00.000Z  2026-01-02T10:02:00.000Z      10\n",
            "      4        3                       1              3         3\n",
            "    3  10,000  10,000  20,000  30,000  30,000  30,000  30,000\n",
            "Sessions by version\nversion  sessions\n-------  --------\nR1              2\nR2              2\n",
            "Sessions per day (UTC)\n"
            "day         started  stopped  installations\n"
            "----------  -------  -------  -------------\n"
            "2026-01-01        2        2              2\n"
            "2026-01-02        2        1              1\n\n"
            "Sessions started per day\n"
            "2026-01-01  ######################################## 2\n"
            "2026-01-02  ######################################## 2\n",
            "Sessions by application\napplication  sessions\n-----------  --------\nprax-app            4\n",
            "Sessions by application and version\napplication and version  sessions\n"
            "-----------------------  --------\nprax-app R1                     2\nprax-app R2                     2\n",
            "Start-up timing (total, ms) per phase, each under its parent\n",
            "prax-app     boot          4  2,000  2,000   4,000  6,000  8,000  8,000  8,000\n",
            "prax-app       load        4  1,000  1,000   2,000  3,000  4,000  4,000  4,000\n",
            "prax-app         read      4    500    500   1,000  1,500  2,000  2,000  2,000\n",
            "error    e:1      2         2              2  plot      2026-01-01T10:00:02.000Z  2026-01-01T10:01:10.000Z"
            "  index out of range in s2\n",
            "warning  w:1      1         1              1            2026-01-01T10:00:01.000Z  2026-01-01T10:00:01.000Z"
            "  slow disk\n",
        })
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;

    ProcessResult json = run({"--json", "--version", "R1", "--until", "2026-01-02"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["span"]["events"], 7);
    EXPECT_EQ(document["sessions"]["started"], 2);
    EXPECT_EQ(document["sessions"]["durations"]["median"], 10000);
    EXPECT_EQ(document["sessions"]["durations"]["unit"], "ms");
    EXPECT_EQ(document["phases"][2]["name"], "read");
    EXPECT_EQ(document["phases"][2]["parent"], "load");
    EXPECT_EQ(document["phases"][2]["depth"], 2);
    EXPECT_EQ(document["phases"][0]["percentile99"], 4000);
    EXPECT_EQ(document["problems"][0]["sessions"], 2);
    EXPECT_EQ(document["problems"][0]["firstSeen"], "2026-01-01T10:00:02.000Z");
    EXPECT_EQ(document["days"], nlohmann::json::parse(R"([{"day": "2026-01-01", "started": 2, "stopped": 2,)"
                                                      R"( "installations": 2}])"));
    EXPECT_EQ(document["applications"][0]["value"], "prax-app");
    EXPECT_EQ(document["applicationVersions"][0]["value"], "prax-app R1");
    EXPECT_EQ(document["phases"][2]["application"], "prax-app");
    EXPECT_EQ(document["phases"][2]["level"], 2);

    ProcessResult csv = run({"--csv", "days"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "\"day\",\"started\",\"stopped\",\"installations\"\r\n\"2026-01-01\",\"2\",\"2\",\"2\"\r\n"
                       "\"2026-01-02\",\"2\",\"1\",\"1\"\r\n");
    for (const char* application : {"prax-app", "other"}) {
        ProcessResult filtered = run({"--json", "--application", application});
        ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
        EXPECT_EQ(nlohmann::json::parse(filtered.out)["span"]["events"], std::string(application) == "other" ? 0 : 10);
    }

    ProcessResult bad = run({"--since", "yesterday"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--since"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace krprax::collector::test
