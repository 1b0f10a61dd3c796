// SPDX-License-Identifier: MIT
// When the configuration client asks the service: the stored check date against UTC today.
#include "ConfigFixture.hpp"

#include "config/PRAXConfigService.hpp"

#include <boost/date_time/gregorian/gregorian.hpp>

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

namespace krprax::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Runs updatePRAXConfig() against a recording client and judges it by the requests made and the
// log lines captured. The central rule is that a request goes out when the stored date is on or
// before the UTC date, and a date that is missing or unusable counts as today. Tests put the group
// name and date into the settings, call update(), then read client->gets and the captured log.
// Around that rule they check the exact trace, which failures the update absorbs, and silence with
// the logger masked. Tests that store no date rely on being due.
std::string defaultForm(const boost::gregorian::date& date)
{
    std::ostringstream text;
    // Boost streams a date like 2017-Sep-01, the form the log lines carry, unlike the ISO form put
    // into the settings.
    text << date;
    return text.str();
}

class ConfigSchedule : public ConfigFixture {
protected:
    // Each call builds a new service on the current client, so a test may replace the client
    // between updates.
    void update() { PRAXConfigService(client).updatePRAXConfig(); }

    std::shared_ptr<RecordingConfigClient> client = std::make_shared<RecordingConfigClient>();
};

TEST_F(ConfigSchedule, AsksExactlyWhenTheStoredDateIsReachedOrUnusable)
{
    const auto today = boost::gregorian::day_clock::universal_day();
    const auto iso = [](const boost::gregorian::date& date) { return boost::gregorian::to_iso_extended_string(date); };
    struct Row {
        std::string name;
        std::optional<std::string> group;      // settingsGroup; none: not stored
        std::optional<std::string> nextCheck;  // nextStatusCheck below that group; none: not stored
        // The date the update must end up working with: the stored one if it parses, otherwise
        // today.
        boost::gregorian::date logged;
        // True exactly when the logged date is not after today.
        bool due;
    };
    const boost::gregorian::days day(1);
    // Both ISO and month-name dates are understood, and slashes too. A value shaped like a date
    // but naming no real day, such as 2017-02-30, is treated like plain nonsense and becomes
    // today, hence due.
    const std::vector<Row> rows{
        {"today", "grp", iso(today), today, true},
        {"yesterday", "grp", iso(today - day), today - day, true},
        {"tomorrow", "grp", iso(today + day), today + day, false},
        {"far future, month name", "grp", "2999-Jan-31", boost::gregorian::date(2999, 1, 31), false},
        {"past, slashes", "grp", "2017/09/01", boost::gregorian::date(2017, 9, 1), true},
        {"empty", "grp", "", today, true},
        {"unparsable", "grp", "next tuesday", today, true},
        {"impossible day", "grp", "2017-02-30", today, true},
        {"not stored", "grp", std::nullopt, today, true},
        {"group not stored: the nameless group's date counts", std::nullopt, iso(today + day), today + day, false},
    };
    for (const Row& row : rows) {
        // Settings, requests and log all start afresh for each row. Without the reset the last row
        // would still find the group name grp, and an old log line could satisfy a later row.
        krprax::platform::resetSettings();
        client->gets.clear();
        capture.clear();
        if (row.group) {
            setString("kavlor.prax", "settingsGroup", *row.group);
        }
        if (row.nextCheck) {
            // Without a group the path is "kavlor.prax." with its trailing dot, which addresses
            // the child with the empty name.
            setString("kavlor.prax." + row.group.value_or(""), "nextStatusCheck", *row.nextCheck);
        }
        update();
        EXPECT_EQ(client->gets.size(), row.due ? 1u : 0u) << row.name;
        EXPECT_TRUE(capture.contains("dateOfNextStatusCheck = " + defaultForm(row.logged))) << row.name;
        EXPECT_TRUE(capture.contains(std::string("shouldUpdatePRAXConfig() = ") + (row.due ? "1" : "0"))) << row.name;
        // A bad date has to be replaced by today inside the date check, not end the update as a
        // caught exception.
        EXPECT_FALSE(capture.contains("Unexpected exception")) << row.name;
    }
}

TEST_F(ConfigSchedule, ValuesOfAnotherTypeCountAsMissingSilently)
{
    // A group name that is not a string is the empty name: the nameless group's date counts.
    root()->getNode("kavlor.prax")->setAny("settingsGroup", 42, "user");
    // The far date makes the outcome telling: if 42 were turned into a group name, no date would
    // be found there, today would count and a request would go out.
    setString("kavlor.prax.", "nextStatusCheck", "2999-01-01");
    update();
    EXPECT_TRUE(client->gets.empty());

    // A date that is not a string is today.
    setString("kavlor.prax", "settingsGroup", "grp");
    // The text is a valid future date, so the request below shows that the stored type decides: a
    // std::string held in the node is not what the settings read as a string.
    root()->getNode("kavlor.prax.grp")->setAny("nextStatusCheck", std::string("2999-01-01"), "user");
    update();
    // The first update made no request, so this one belongs to the second.
    EXPECT_EQ(client->gets.size(), 1u);
    EXPECT_FALSE(capture.contains("Unexpected exception"));
}

TEST_F(ConfigSchedule, TracesEveryStepAtLevelOne)
{
    setString("kavlor.prax", "settingsGroup", "grp");
    setString("kavlor.prax.grp", "nextStatusCheck", "2017-09-01");
    update();
    // ElementsAre fixes order and number, so an added, dropped or moved trace line in the update
    // fails here, including the doubled "Fetching setting" lines.
    EXPECT_THAT(configMessages(),
                ElementsAre("ENTER PRAXConfigService::updatePRAXConfig()", "Fetching setting: settingsGroup",
                            "Fetching setting: settingsGroup", "Got value: grp", "Fetching setting: nextStatusCheck",
                            "Fetching setting: nextStatusCheck", "Got value: 2017-09-01",
                            "dateOfNextStatusCheck = 2017-Sep-01", "shouldUpdatePRAXConfig() = 1",
                            "Fetching prax settings updates from prax config service",
                            "Processing response, status = 204"));
    // This loop covers every captured record, not just the configuration messages compared above.
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.level, 1u) << record.message;
    }
}

TEST_F(ConfigSchedule, AFailedExchangeIsLoggedAndAbsorbed)
{
    // No date is stored, so the update is due and reaches the client that throws.
    client->failure = [] { throw std::runtime_error("connection refused"); };
    EXPECT_NO_THROW(update());
    EXPECT_THAT(configMessages(), testing::Contains("Unexpected exception getting prax config: connection refused"));
}

// A host without a settings root, before the update or while an answer is applied: a
// logged failure of the update, never a crash.
TEST_F(ConfigSchedule, ANullSettingsRootIsALoggedFailure)
{
    // The two cases differ in when the root vanishes: before any request, or between the request
    // and the storing of its answer. The count of requests tells them apart.
    const struct {
        const char* moment;
        bool rootGoneBeforeUpdate;
        std::size_t requests;
        std::string logged;
    } cases[] = {
        {"before the update", true, 0, "Unexpected exception getting prax config: the host supplies no settings root"},
        {"while the answer is applied", false, 1,
         "Unexpected exception getting prax config: no settings root to set kavlor.k in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        capture.clear();
        // A fresh client starts with no recorded requests, so each count covers one case.
        client = std::make_shared<RecordingConfigClient>();
        client->status = 200;
        client->body = "<settings name=\"kavlor\"><key name=\"k\" type=\"int32\"><value>1</value></key></settings>";
        // This hook does not throw; it removes the root during the exchange, so the 200 answer
        // arrives and then has nowhere to be stored. In the first case no request is made, so it
        // plays no part.
        client->failure = [] { krprax::platform::setSettingsRootUnavailable(true); };
        krprax::platform::setSettingsRootUnavailable(c.rootGoneBeforeUpdate);
        EXPECT_NO_THROW(update());
        // The switch outlives the update, so the root is restored before the checks and the next
        // case.
        krprax::platform::setSettingsRootUnavailable(false);
        EXPECT_EQ(client->gets.size(), c.requests);
        EXPECT_THAT(configMessages(), testing::Contains(c.logged));
    }
}

TEST_F(ConfigSchedule, ExceptionsOfOtherKindsReachTheCaller)
{
    // An int is not a std::exception, so unlike the runtime_error above it must pass through the
    // update.
    client->failure = [] { throw 42; };
    EXPECT_THROW(update(), int);
}

TEST_F(ConfigSchedule, WritesNothingAtAllWithItsLevelOff)
{
    krprax::platform::setLoggerMask("prax_config", 0);
    client->status = 200;
    // One usable key and one of an unknown type, so the answer exercises more than the plain path.
    client->body = "<settings><key name='k' type='int32'><value>1</value></key><key name='x' type='nope'/></settings>";
    update();
    client->failure = [] { throw std::runtime_error("connection refused"); };
    update();
    // Two requests prove that both updates ran; otherwise an empty log would show nothing.
    EXPECT_EQ(client->gets.size(), 2u);
    EXPECT_TRUE(configMessages().empty());
}

// Today is the UTC date: in a zone where the local date differs, the local date decides nothing.
TEST_F(ConfigSchedule, TodayIsTheUtcDate)
{
    // The hour picks a zone whose date differs now: at 10:00 UTC, UTC+14 is at 00:00 the next day;
    // at 09:00, UTC-12 is at 21:00 the day before. Etc names carry the opposite sign, so
    // Etc/GMT-14 is UTC+14.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // UTC+14 is a day ahead from 10:00 UTC, UTC-12 a day behind before 12:00 UTC.
    const bool ahead = utc.tm_hour >= 10;
    ::setenv("TZ", ahead ? "Etc/GMT-14" : "Etc/GMT+12", 1);
    ::tzset();
    const auto local = boost::gregorian::day_clock::local_day();
    const auto today = boost::gregorian::day_clock::universal_day();
    ASSERT_NE(local, today) << "the zone data is missing";

    setString("kavlor.prax", "settingsGroup", "grp");
    // In the zone ahead, the stored date is tomorrow by UTC and no request may follow, though by
    // local time it is reached. In the zone behind it is yesterday by UTC, so one request follows.
    setString("kavlor.prax.grp", "nextStatusCheck", boost::gregorian::to_iso_extended_string(local));
    update();
    EXPECT_EQ(client->gets.size(), ahead ? 0u : 1u);
    EXPECT_TRUE(capture.contains("dateOfNextStatusCheck = " + defaultForm(local)));
}

}  // namespace
}  // namespace krprax::test
