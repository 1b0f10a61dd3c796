// SPDX-License-Identifier: MIT
// prax-collector as a user runs it: its command line, and its report of a database that
// several prax-host sessions filled.
#include "CollectorProcess.hpp"
#include "support/CurlClient.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/envelopeText.hpp"
#include "support/runProcess.hpp"
#include "support/startChild.hpp"

#include "collector/Collector.hpp"
#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace krprax::collector::test {
namespace {

using krprax::test::ProcessResult;
using krprax::test::runProcess;
using krprax::test::TemporaryFolder;

// Waits for the program to end, so it suits runs that finish by themselves: help, reports, purges
// and starts that are expected to fail. A collector that goes on serving is run through
// CollectorProcess instead.
ProcessResult runCollectorProgram(const std::vector<std::string>& arguments)
{
    return runProcess(PRAX_COLLECTOR_PATH, arguments, {}, {}, std::chrono::seconds(30));
}

// Each case must end with status 2, one line on stderr and nothing on stdout. The same option can
// be good for one command and unknown to another: --port is refused after report, and --keep after
// purge.
TEST(PraxCollectorProgram, RefusesABadCommandLineInOneLineNamingTheOption)
{
    const std::string hint = "; see 'prax-collector --help'\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;  // the line on stderr, less "prax-collector: " and the hint
    } cases[] = {
        {{"--bogus"}, 2, "unrecognised option '--bogus'"},
        {{"stray"}, 2, "unexpected argument 'stray'"},
        {{"--port=-1"}, 2, "--port must be a number from 0 to 65535, not '-1'"},
        {{"--port", "65536"}, 2, "--port must be a number from 0 to 65535, not '65536'"},
        {{"--port", "80x"}, 2, "--port must be a number from 0 to 65535, not '80x'"},
        {{"--port"}, 2, "the required argument for option '--port' is missing"},
        {{"report", "--port", "1"}, 2, "unrecognised option '--port'"},
        {{"report", "extra"}, 2, "unexpected argument 'extra'"},
        {{"purge"}, 2, "purge needs --older-than DURATION"},
        {{"purge", "--older-than", "90"},
         2,
         "--older-than must be a whole number of days, hours, minutes or seconds (90d, 12h, 30m, 0s), not '90'"},
        {{"purge", "--older-than", "-1d"},
         2,
         "--older-than must be a whole number of days, hours, minutes or seconds (90d, 12h, 30m, 0s), not '-1d'"},
        {{"--keep", "1w"},
         2,
         "--keep must be a whole number of days, hours, minutes or seconds (90d, 12h, 30m, 0s), not '1w'"},
        {{"purge", "--keep", "1d"}, 2, "unrecognised option '--keep'"},
        {{"report", "--csv", "nothing"},
         2,
         "--csv takes one of span, sessions, durations, unstopped, days, applications, application-versions, versions,"
         " systems, locales, products, functions, phases, problems, not 'nothing'"},
    };
    for (const auto& [arguments, exitCode, message] : cases) {
        // Several cases share their first argument, such as --port or purge; the message compared
        // below tells those apart.
        SCOPED_TRACE(arguments.front());
        ProcessResult result = runCollectorProgram(arguments);
        EXPECT_EQ(result.exitCode, exitCode);
        // Compared whole and not searched, so a second line on stderr or a lost hint fails the
        // case.
        EXPECT_EQ(result.err, "prax-collector: " + message + hint);
        EXPECT_EQ(result.out, "");
    }
}

TEST(PraxCollectorProgram, AnAddressInUseIsNamed)
{
    // Holds its port until the end of the test; the program is then told to listen on that same
    // port and has to fail.
    Collector holder;
    const std::string port = std::to_string(holder.port());
    // A ready file an earlier run left must not send a waiting script to its dead address.
    TemporaryFolder folder;
    // Written before the start, as if left by an earlier run. The program has to remove it even
    // though it fails to listen, which the last check of this test looks for.
    const std::string ready = folder.write("url", "https://127.0.0.1:9\n");
    ProcessResult result = runCollectorProgram({"--port", port, "--db", ":memory:", "--ready-file", ready});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "prax-collector: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
    EXPECT_FALSE(std::filesystem::exists(ready));
}

// Port 0 and a database in memory leave the configuration as the one thing that can go wrong. A
// program that began to serve would not exit by itself with status 2.
TEST(PraxCollectorProgram, RefusesAConfigurationThatIsNotAReadableFileBeforeServing)
{
    const std::string hint = "; see 'prax-collector --help'\n";
    TemporaryFolder folder;
    // Nothing creates this file, so opening it fails with the system's own reason, which the
    // message must carry.
    const std::string missing = (folder.path() / "none.xml").string();
    const std::string dir = folder.path().string();
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"--port", "0", "--db", ":memory:", "--config", missing},
         2,
         "--config: cannot read '" + missing + "': No such file or directory"},
        {{"--port", "0", "--db", ":memory:", "--config", dir}, 2, "--config: '" + dir + "' is not a regular file"},
    };
    for (const auto& [arguments, exitCode, message] : cases) {
        SCOPED_TRACE(message);
        ProcessResult result = runCollectorProgram(arguments);
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_EQ(result.err, "prax-collector: " + message + hint);
        EXPECT_EQ(result.out, "");
    }
}

// Help and version end with status 0. The three database failures below end with 1, not 2, because
// their command lines are well formed and it is the file that cannot be used.
TEST(PraxCollectorProgram, AnswersHelpAndVersionAndFailsOnADatabaseItCannotUse)
{
    for (const char* help : {"-h", "--help"}) {
        ProcessResult result = runCollectorProgram({help});
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_EQ(result.out.find(" arg"), std::string::npos) << "every value has a named placeholder";
        // Both spellings of the option are held to the same list, which covers the commands, the
        // defaults, the exit statuses and the environment variables for PostgreSQL.
        for (const char* part : {"Usage: prax-collector [OPTIONS]", "prax-collector report [--db FILE]", "--db FILE",
                                 "--port PORT", "--host ADDRESS", "(default: 127.0.0.1)", "--config FILE",
                                 "Exit status:", "  2  bad command line", "postgresql://USER@HOST[:PORT]/NAME",
                                 "PGPASSWORD,", "PGPASSFILE", "prax-collector purge [--db FILE] --older-than DURATION",
                                 "--keep DURATION", "--cert FILE", "--state-dir DIR", "--new-identity"})
            EXPECT_NE(result.out.find(part), std::string::npos) << help << " lacks " << part << ":\n" << result.out;
    }
    ProcessResult version = runCollectorProgram({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "prax-collector 1.0.0\n");

    TemporaryFolder folder;
    const std::string missing = (folder.path() / "missing.sqlite").string();
    // A report reads what a collector stored earlier, so a missing file is an error that names its
    // path.
    ProcessResult report = runCollectorProgram({"report", "--db", missing});
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_NE(report.err.find("no database at " + missing), std::string::npos) << report.err;
    // The file exists and can be read, but its content is not SQLite's; this is a different
    // failure from the missing file above.
    ProcessResult notADatabase = runCollectorProgram({"report", "--db", folder.write("text.sqlite", "plain text\n")});
    EXPECT_EQ(notADatabase.exitCode, 1);
    EXPECT_NE(notADatabase.err.find("not a database"), std::string::npos) << notADatabase.err;
    // Run as the serving collector, not as a report: the parent folders do not exist, so the
    // database file cannot be created.
    ProcessResult unopenable = runCollectorProgram({"--db", (folder.path() / "no/such/folder.sqlite").string()});
    EXPECT_EQ(unopenable.exitCode, 1);
    EXPECT_NE(unopenable.err.find("cannot open the database"), std::string::npos) << unopenable.err;
}

const char* const configuration = R"(<?xml version="1.0" encoding="utf-8"?>
<settings name="kavlor"><settings name="prax"><settings name="prax_host">
    <key name="nextStatusCheck" type="date"><value>2099-01-01</value></key>
</settings></settings></settings>
)";

// Three prax-host runs fill one database through a collector that is gone before the report reads
// it. The expected tables follow from the scripts: three starts and two stops leave one session
// without a stop.
TEST(PraxCollectorProgram, ReportsSessionsOfSeveralHostsWithExactCounts)
{
    TemporaryFolder folder;
    CollectorOptions options;
    options.database = folder.file("collector.sqlite");
    // Declared outside the block because the report is checked after the collector has been
    // destroyed.
    std::string unstoppedSession;
    {
        Collector collector(options);
        collector.setConfigResponse(200, configuration);
        collector.writeCaFile(folder.file("ca.pem"));
        folder.write("whitelist.txt", "toolbox/stats/*\ntoolbox/signal/fft.m\n");
        // Times are given in seconds and reported in milliseconds. The load totals 2, 4 and 3 sort
        // to 2,000, 3,000 and 4,000: with three values p25 falls on the first, the median on the
        // second, and p75 and above on the third. The function private.m is not on the whitelist
        // and must not be counted, so mean.m stands at two sessions and fft.m at one.
        const std::string sessions[] = {
            "timing 0 load 2 1 0\ntiming 1 \"read settings\" 0.5 0.5 0\nstart\n"
            "function /opt/app/toolbox/stats/mean.m\nfunction /opt/app/toolbox/signal/fft.m\n"
            "warning app:disk \"disk almost full\"\nstop\n",
            "timing 0 load 4 1 0\nstart\nfunction /opt/app/toolbox/stats/mean.m\nfunction /opt/app/private.m\n"
            "warning app:disk \"disk full\"\nerror app:index \"index out of range\" plot\nstop\n",
            "timing 0 load 3 1 0\nstart\nwarning app:net offline\n",
        };
        // The timing and function lines add no events of their own, so the second script, with one
        // warning and one error, comes to 4.
        const std::size_t eventsOf[] = {3, 4, 2};  // start, the warnings and errors, stop
        std::size_t events = 0;
        for (std::size_t run = 0; run < std::size(sessions); ++run) {
            std::string name = "session" + std::to_string(run);
            folder.write(name + ".txt", sessions[run]);
            // Each run has a settings file of its own, and the report below counts three
            // installations on one machine.
            ProcessResult host = runProcess(
                PRAX_HOST_PATH,
                {"--collector", collector.baseUrl(), "--ca-file", folder.file("ca.pem"), "--settings",
                 folder.file(name + "-settings.xml"), "--whitelist", folder.file("whitelist.txt"), "--script",
                 folder.file(name + ".txt"), "--install-path", "/opt/app/"},
                {{"PRAX_HOST_APPLICATION_KEY", "report-test-key"}, {"KRPRAX_LOG_LEVELS", ""}}, folder.path().string());
            ASSERT_EQ(host.exitCode, 0) << host.out << host.err;
            // The count is a running total, since the collector keeps the events of earlier runs:
            // the waits are for 3, then 7, then 9.
            events += eventsOf[run];
            // Waiting before the next run starts keeps the sessions in order, which the choice of
            // the last event below relies on.
            ASSERT_TRUE(collector.waitForEvents(events, std::chrono::seconds(10))) << host.out << host.err;
        }
        // The last event comes from the third script, the one without a stop, so its key is the
        // one the report must list as unstopped. It has to be read while the collector still
        // exists.
        unstoppedSession = collector.events().back().sessionKey;
    }

    ProcessResult report = runCollectorProgram({"report", "--db", options.database});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    // Every table but the times the events were received at, which this run chose.
    for (const std::string& table : std::vector<std::string>{
             "Sessions\n"
             "started  stopped  started without a stop  installations  machines\n"
             "-------  -------  ----------------------  -------------  --------\n"
             "      3        2                       1              3         1\n\n",
             "Sessions without a stop (newest first)\n"
             "session key\n"
             "------------------------------------\n" +
                 unstoppedSession + "\n\n",
             "Whitelisted functions by sessions naming them\n"
             "function              sessions  installations\n"
             "--------------------  --------  -------------\n"
             "toolbox/stats/mean.m         2              2\n"
             "toolbox/signal/fft.m         1              1\n\n",
             "Start-up timing (total, ms) per phase, each under its parent\n"
             "application  phase            count    min    p25  median    p75    p95    p99    max\n"
             "-----------  ---------------  -----  -----  -----  ------  -----  -----  -----  -----\n"
             "prax-host    load                 3  2,000  2,000   3,000  4,000  4,000  4,000  4,000\n"
             "prax-host      read settings      1    500    500     500    500    500    500    500\n\n",
             "Sessions by application\n"
             "application  sessions\n"
             "-----------  --------\n"
             "prax-host           3\n\n",
             "\nwarning  app:disk       2         2              2            ",
             "\nerror    app:index      1         1              1  plot      ",
             "\nwarning  app:net        1         1              1            ",
         })
        EXPECT_NE(report.out.find(table), std::string::npos) << table << "\nin\n" << report.out;
    // app:disk was sent by two sessions and app:index by one; the positions of their first
    // mentions show the order of the rows.
    EXPECT_LT(report.out.find("app:disk"), report.out.find("app:index")) << "most frequent first";

    // The cells hold the same text as the printed table, with thousands separators and the indent
    // of a child phase. The comma inside 2,000 is why the cells need their quotes. Lines end with
    // CR and LF.
    ProcessResult csv = runCollectorProgram({"report", "--db", options.database, "--csv", "phases"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "\"application\",\"phase\",\"count\",\"min\",\"p25\",\"median\",\"p75\",\"p95\",\"p99\",\"max\"\r\n"
              "\"prax-host\",\"load\",\"3\",\"2,000\",\"2,000\",\"3,000\",\"4,000\",\"4,000\",\"4,000\",\"4,000\"\r\n"
              "\"prax-host\",\"  read settings\",\"1\",\"500\",\"500\",\"500\",\"500\",\"500\",\"500\",\"500\"\r\n");
    // No session came from an application of this name, so even the time span has to be empty,
    // although the database holds nine events.
    ProcessResult other = runCollectorProgram({"report", "--db", options.database, "--application", "other"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.out.find("Time span\nno events\n"), std::string::npos) << "the filter applies to every table";
}

// Without --db the database goes into a folder under TMPDIR whose name ends in the user's id. That
// name can be foreseen, so each case puts something unfit there first, and the program must refuse
// it in one line and leave it unused.
TEST(PraxCollectorProgram, RefusesADefaultDatabaseFolderSomeoneElseCouldReadOrPlantInOneLine)
{
    struct Case {
        const char* what;
        // Creates the unfit folder at the given path, or leaves nothing there where the case
        // cannot be made. Where the exact mode matters, chmod follows mkdir because the umask
        // could strip the write bits that mkdir asks for.
        std::function<void(const std::filesystem::path& folder)> make;
        std::string refusal;  // after "...database folder FOLDER: "
    } cases[] = {
        {"writable by others", [](const auto& folder) { mkdir(folder.c_str(), 0700), chmod(folder.c_str(), 0777); },
         "others can write to it (mode 0777)"},
        {"a link to a folder",
         [](const auto& folder) {
             // The target is a real folder of the user's own, so the refusal can only be for the
             // link and not for a link that leads nowhere.
             std::filesystem::create_directory(folder.string() + "-target");
             std::filesystem::create_directory_symlink(folder.string() + "-target", folder);
         },
         "it is not a folder"},
        {"another user's",
         [](const auto& folder) {
             mkdir(folder.c_str(), 0700);
             // Giving a folder away takes root's rights. Without them the folder is removed again,
             // and the loop below takes its absence as the sign to skip the case.
             if (chown(folder.c_str(), 65534, 65534) != 0)
                 std::filesystem::remove(folder);  // not root: the case cannot be made
         },
         "it belongs to uid 65534, not to you"},
    };
    for (const auto& [what, make, refusal] : cases) {
        SCOPED_TRACE(what);
        TemporaryFolder temporary;
        // Must match the name the program builds for itself; otherwise it would make a fresh
        // folder and the planted one would go unnoticed.
        std::filesystem::path folder = temporary.path() / ("prax-collector-" + std::to_string(getuid()));
        make(folder);
        if (!std::filesystem::exists(folder))
            continue;
        // The first run, with no arguments, would serve and the second would report; both have to
        // check the folder before they use it.
        for (std::vector<std::string> arguments : {std::vector<std::string>{}, std::vector<std::string>{"report"}}) {
            // TMPDIR points the program at this test's folder, so the user's real default database
            // is neither read nor changed.
            ProcessResult result = runProcess(PRAX_COLLECTOR_PATH, arguments, {{"TMPDIR", temporary.path().string()}},
                                              {}, std::chrono::seconds(30));
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "prax-collector: bad owner or permissions on the database folder " + folder.string() +
                                      ": " + refusal + "; remove it or choose another with --db\n");
            // For the link this looks through to its target, so it also shows that nothing was
            // written there.
            EXPECT_FALSE(std::filesystem::exists(folder / "collector.sqlite"));
        }
    }

    // With nothing planted, the same default path is accepted. The report still fails for want of
    // a database, but by then the folder has been made.
    TemporaryFolder temporary;
    ProcessResult report = runProcess(PRAX_COLLECTOR_PATH, {"report"}, {{"TMPDIR", temporary.path().string()}}, {},
                                      std::chrono::seconds(30));
    EXPECT_EQ(report.exitCode, 1) << "no database yet";
    struct stat made {};
    ASSERT_EQ(stat((temporary.path() / ("prax-collector-" + std::to_string(getuid()))).c_str(), &made), 0);
    // The mask 07777 takes in the set-id and sticky bits, so the mode has to be exactly 0700 and
    // not merely closed to others.
    EXPECT_EQ(made.st_mode & 07777, 0700u) << "made private to the user";
}

std::string warningEnvelope(int n);

// Returns the rest of the line after the first occurrence of the marker: "token=" in
// "x?token=ab12\n" gives "ab12". A missing marker gives an empty string, and a last line without a
// line feed is taken to the end of the text.
std::string lineAfter(const std::string& text, const std::string& marker)
{
    std::size_t begin = text.find(marker);
    if (begin == std::string::npos)
        return {};
    begin += marker.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Reads the bytes unchanged, for comparing certificates. A file that cannot be opened reads as
// empty.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One database sees three starts. The first makes an identity, the second must keep it while its
// event records are deleted, and the third is told to replace it. The CA file and the view's token
// stand for the identity throughout.
TEST(PraxCollectorProgram, KeepsItsIdentityTakesPraxHostOnAnotherAddressAndForgetsOnPurpose)
{
    TemporaryFolder folder;
    const std::string database = folder.file("collector.sqlite");
    std::string viewToken, events;
    {
        CollectorProcess collector({"--host", "127.0.0.2", "--db", database, "--ca-out", folder.file("first-ca.pem")});
        std::string url = collector.baseUrl();
        // rfind with position 0 tests that the text begins with this; the port that follows is not
        // known beforehand.
        ASSERT_EQ(url.rfind("https://127.0.0.2:", 0), 0u) << url << collector.err();
        viewToken = lineAfter(collector.out(), "token=");
        EXPECT_EQ(lineAfter(collector.out(), "  identity:      "), "kept in " + database + ".identity");
        folder.write("script.txt", "start\nwarning app:disk \"disk full\"\nstop\n");
        folder.write("whitelist.txt", "toolbox/*\n");
        ProcessResult host = runProcess(
            PRAX_HOST_PATH,
            {"--collector", url, "--ca-file", folder.file("first-ca.pem"), "--settings", folder.file("settings.xml"),
             "--whitelist", folder.file("whitelist.txt"), "--script", folder.file("script.txt")},
            {{"PRAX_HOST_APPLICATION_KEY", "identity-test-key"}, {"KRPRAX_LOG_LEVELS", ""}}, folder.path().string());
        ASSERT_EQ(host.exitCode, 0) << host.out << host.err;
        // Looked for apart from the exit status, so that a failure the host prints but still exits
        // 0 after is noticed too.
        EXPECT_EQ(host.out.find("failure"), std::string::npos) << host.out;
        // A wrong base path is answered 404 and shown as refused.
        CurlClient curl(folder.file("first-ca.pem"));
        // The envelope is the same kind that is accepted at the right path, so it is the path that
        // is refused. The request does not count among the three events expected below.
        EXPECT_EQ(curl.post(url + "/wrong/udc/service/v1/events", warningEnvelope(1)).status, 404);
        EXPECT_TRUE(collector.waitForOutput("== refused POST /wrong/udc/service/v1/events: 404 no such resource\n",
                                            std::chrono::seconds(30)))
            << collector.out();
        // The line with the totals is printed on stopping, so the output is read for it after
        // this.
        ASSERT_EQ(collector.stop(SIGINT, std::chrono::seconds(60)), 0);
        events = lineAfter(collector.out(), "prax-collector stopping after ");
        // Cuts "3 events, ..." down to "3": the script's start, warning and stop.
        events = events.substr(0, events.find(" events"));
        EXPECT_EQ(events, "3") << collector.out();
    }
    {
        // The same CA and secret at the next start; what is older than nothing is deleted at once.
        CollectorProcess collector({"--db", database, "--ca-out", folder.file("second-ca.pem"), "--keep", "0s"});
        // This start has no --host, so the address differs from the first one's while the identity
        // must stay the same.
        std::string url = collector.baseUrl();
        ASSERT_FALSE(url.empty()) << collector.err();
        EXPECT_EQ(lineAfter(collector.out(), "token="), viewToken);
        EXPECT_EQ(fileText(folder.file("second-ca.pem")), fileText(folder.file("first-ca.pem")));
        // The three events of the first run are older than a limit of zero seconds and go at the
        // start.
        EXPECT_TRUE(collector.waitForOutput("== deleted 3 events, ", std::chrono::seconds(30))) << collector.out();
        // Trusts the CA file of the first run, so the post below succeeds only if the certificate
        // now served is still signed by that CA.
        CurlClient curl(folder.file("first-ca.pem"));
        // Stored after the deletion at the start; this is the single event that the purge below
        // finds.
        EXPECT_EQ(curl.post(url + "/udc/service/v1/events", warningEnvelope(2)).status, 200);
        ASSERT_EQ(collector.stop(SIGINT, std::chrono::seconds(60)), 0);
    }
    ProcessResult purge = runCollectorProgram({"purge", "--db", database, "--older-than", "0s"});
    ASSERT_EQ(purge.exitCode, 0) << purge.err;
    // The line goes on with the time of the cut-off, which differs from run to run, so just its
    // beginning is compared. There are 0 refused requests because the one from the first run went
    // with the deletion at the second start.
    EXPECT_EQ(purge.out.rfind("prax-collector: deleted 1 event, 0 configuration requests and 0 refused requests"
                              " received before ",
                              0),
              0u)
        << purge.out;
    EXPECT_NE(purge.out.find(" from " + database + "\n"), std::string::npos) << purge.out;
    ProcessResult report = runCollectorProgram({"report", "--db", database, "--json"});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    // The purge removes records and not the database, so the report still opens it and counts zero
    // events.
    EXPECT_EQ(nlohmann::json::parse(report.out)["span"]["events"], 0);

    CollectorProcess renewed({"--db", database, "--ca-out", folder.file("third-ca.pem"), "--new-identity"});
    ASSERT_FALSE(renewed.baseUrl().empty()) << renewed.err();
    // Both halves of the identity must change, the view's secret here and the CA on the next line.
    EXPECT_NE(lineAfter(renewed.out(), "token="), viewToken);
    EXPECT_NE(fileText(folder.file("third-ca.pem")), fileText(folder.file("first-ca.pem")));
}

// The number is the message, so a stored payload can be traced back to the request that sent it,
// while the session keys repeat in a cycle of four: 6 gives session sigterm-2 with message 6.
std::string warningEnvelope(int n)
{
    return envelopeText("sigterm-" + std::to_string(n % 4), "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03",
                        "<kavlorPRAXWarning><warningId>w</warningId><warningMessage>" + std::to_string(n) +
                            "</warningMessage></kavlorPRAXWarning>");
}

// Four clients post without a pause while the collector is told to stop. Each event answered 200
// must be in the database afterwards; one that was stored but whose answer got lost is no failure.
TEST(PraxCollectorProgram, StoresEveryAnsweredEventBeforeItExitsOnSigterm)
{
    TemporaryFolder folder;
    std::string database = folder.file("collector.sqlite");
    CollectorProcess collector({"--db", database, "--ca-out", folder.file("ca.pem")});
    std::string url = collector.baseUrl();
    ASSERT_FALSE(url.empty()) << collector.err();

    // The stop is sent after at least this many answers, with the clients still posting, so that
    // it meets requests under way.
    constexpr int clients = 4, answeredBeforeStop = 1500;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> answered;
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            CurlClient curl(folder.file("ca.pem"), std::chrono::seconds(20));
            // Each client takes its own numbers without having to agree with the others: client 1
            // posts 1, 5, 9 and so on, so no number is sent twice.
            for (int n = client;; n += clients) {
                CurlResult result = curl.post(url + "/udc/service/v1/events", warningEnvelope(n));
                // Leaves before the number is noted, so the set holds only events whose answer was
                // 200.
                if (result.status != 200)
                    return;  // the collector has stopped listening
                // The set is shared by the four clients and the waiting test; it is changed and
                // read under this lock while the threads run.
                std::lock_guard<std::mutex> lock(mutex);
                answered.insert(n);
                changed.notify_all();
            }
        });
    }
    {
        // Waiting releases the lock between checks so that the clients can go on adding. The block
        // ends before the stop, which would otherwise hold up their last entries.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] {
            return answered.size() >= answeredBeforeStop;
        })) << answered.size();
    }
    EXPECT_EQ(collector.stop(SIGTERM, std::chrono::seconds(60)), 0) << collector.err();
    // The clients end once a post fails, so joining has to follow the stop. After it, the set can
    // be read without the lock.
    for (auto& thread : threads)
        thread.join();

    // Opened after the process has ended, so it shows what really reached the file and not what
    // the collector still held in memory.
    SqliteDatabase stored(database);
    auto query = stored.prepare("SELECT payload FROM events");
    std::set<int> storedNumbers;
    while (query.step()) {
        std::string payload = query.text(0);
        // 16 is the length of "<warningMessage>", so the number runs from there to the next "<":
        // "<warningMessage>42</warningMessage>" gives 42.
        std::size_t begin = payload.find("<warningMessage>") + 16;
        storedNumbers.insert(std::stoi(payload.substr(begin, payload.find('<', begin) - begin)));
    }
    std::vector<int> lost;
    // Checked in one direction: answered numbers must be stored. The reverse may differ by
    // requests cut off between storing and answering.
    for (int n : answered)
        if (!storedNumbers.count(n))
            lost.push_back(n);
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << answered.size() << " answered events not stored";
    // The total printed on stopping must agree with the database, and so counts events whose
    // answers did not reach a client.
    EXPECT_NE(collector.out().find("prax-collector stopping after " + std::to_string(storedNumbers.size()) + " events"),
              std::string::npos)
        << collector.out().substr(collector.out().size() - std::min<std::size_t>(collector.out().size(), 300));
}

// A closed terminal (SIGHUP) stops it as Ctrl-C does: with its figures, not killed by the signal.
TEST(PraxCollectorProgram, StopsOnSigintSigtermAndSighupWithItsFigures)
{
    // Each signal gets a new collector with its own folder, since one process can be stopped just
    // once.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TemporaryFolder folder;
        CollectorProcess collector(
            {"--db", ":memory:", "--ca-out", folder.file("ca.pem"), "--ready-file", folder.file("url")});
        const std::string url = collector.baseUrl();
        ASSERT_FALSE(url.empty()) << collector.err();
        CurlClient curl(folder.file("ca.pem"));
        EXPECT_EQ(curl.post(url + "/udc/service/v1/events", warningEnvelope(1)).status, 200);
        // Status 0 shows that the signal was handled; a process killed by it would have no exit
        // status of its own.
        EXPECT_EQ(collector.stop(signal, std::chrono::seconds(30)), 0) << "signal " << signal << collector.err();
        // The ready file names an address that others may wait for, so it must go when nothing
        // listens there any more.
        EXPECT_FALSE(std::filesystem::exists(folder.file("url"))) << "a stopped collector's address is no one's";
        EXPECT_NE(collector.out().find("prax-collector stopping after 1 events"), std::string::npos)
            << "signal " << signal << "\n"
            << collector.out();
    }
}

// A console that goes away (a pager quit, `| head` done) ends the printing, not the service:
// what is posted afterwards is still stored and answered 200, and SIGTERM still stops it.
TEST(PraxCollectorProgram, GoesOnStoringAndAnsweringOnceItsConsoleIsGone)
{
    TemporaryFolder folder;
    const std::string database = folder.file("collector.sqlite");
    int console[2];
    // Close-on-exec keeps the child from inheriting the read end. If it held one itself, its
    // console would still have a reader after the test closed its own, and the writes would not
    // fail.
    ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
    krprax::test::ChildStart start;
    start.program = PRAX_COLLECTOR_PATH;
    start.arguments = {"--db", database, "--ca-out", folder.file("ca.pem")};
    // The child gets the write end of the pipe as descriptor 1, its standard output.
    start.descriptors = {{console[1], 1}};
    // The test closes its own copy of the write end right after the start, so that reading returns
    // 0 if the program dies early instead of blocking for good.
    const pid_t pid = krprax::test::startChild(start);
    ::close(console[1]);
    // The banner up to the address; then nobody reads the console any more.
    const std::string listening = "prax-collector listening at ";
    std::string banner;
    char buffer[4096];
    // Reads until the line with the address is complete, as a read may return part of a line.
    // While the text is not there yet, the inner find gives npos, and a search from npos finds
    // nothing, so the loop goes on.
    for (ssize_t got = 0; banner.find('\n', banner.find(listening)) == std::string::npos;) {
        got = ::read(console[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        banner.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(console[0]);
    const auto at = banner.find(listening);
    // Reached with an incomplete banner if the program ended early; the text read so far is then
    // shown.
    ASSERT_NE(at, std::string::npos) << banner;
    const std::string url = banner.substr(at + listening.size(), banner.find('\n', at) - at - listening.size());

    CurlClient curl(folder.file("ca.pem"));
    // Posted after the last reader has gone, so that anything the collector prints about these
    // events goes to a broken pipe.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(curl.post(url + "/udc/service/v1/events", warningEnvelope(n)).status, 200) << "event " << n;
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WIFEXITED tells an ordinary exit from death by a signal such as SIGPIPE, which a write to
    // the closed pipe raises by default.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    SqliteDatabase stored(database);
    auto query = stored.prepare("SELECT count(*) FROM events");
    ASSERT_TRUE(query.step());
    // Counts the rows in the file, since the answers alone would not show that the events were
    // kept.
    EXPECT_EQ(query.integer(0), 3);
}

// The view's secret appears in a URL, and requests are both printed and written to the file. The
// test sends the secret to a path that is refused, then looks for it in both places.
TEST(PraxCollectorProgram, WritesJsonLinesToAFileOnlyItsUserReadsAndNoViewSecretIntoIt)
{
    TemporaryFolder folder;
    const std::string jsonl = folder.file("records.jsonl");
    // A child inherits the umask when it starts. With zero, nothing is stripped from the mode, so
    // 0600 can come only from the collector itself; restoring it below does not affect the running
    // child.
    const mode_t previous = umask(0);  // what the collector asks for is what it gets
    CollectorProcess collector({"--db", ":memory:", "--ca-out", folder.file("ca.pem"), "--jsonl", jsonl});
    const std::string url = collector.baseUrl();
    umask(previous);
    ASSERT_FALSE(url.empty()) << collector.err();
    const std::string out = collector.out();
    // 17 is the length of the label with its spaces; the URL runs from there to the end of the
    // line.
    const auto view = out.find("  web view:      ") + 17;
    const std::string viewUrl = out.substr(view, out.find('\n', view) - view);
    const std::string secret = viewUrl.substr(viewUrl.find("token=") + 6);
    // Makes sure that a whole secret was cut out; searching for an empty or shortened one would
    // prove nothing.
    ASSERT_EQ(secret.size(), 32u) << out;

    CurlClient curl(folder.file("ca.pem"));
    // The real secret on a path that does not exist: the request is refused and recorded, and its
    // record is where the secret could leak.
    EXPECT_EQ(curl.get(url + "/nothing?token=" + secret).status, 404);
    EXPECT_EQ(curl.get(viewUrl).status, 200);
    EXPECT_TRUE(collector.waitForOutput("== refused GET /nothing?token=********: 404", std::chrono::seconds(30)))
        << collector.out();
    // The file is read after the collector has ended, when the records it wrote are complete.
    EXPECT_EQ(collector.stop(SIGTERM, std::chrono::seconds(30)), 0);

    struct stat made {};
    ASSERT_EQ(stat(jsonl.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    std::ifstream in(jsonl);
    std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The parameter must still be recorded, with its value masked; the next check alone would also
    // pass if the request were missing from the file.
    EXPECT_NE(lines.find("\"token\":\"********\""), std::string::npos) << lines;
    EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
    // The secret ends the URL, so its place is the URL's start plus the URL's length less 32. An
    // earlier occurrence in the output would make find return a smaller position.
    EXPECT_EQ(collector.out().find(secret), collector.out().find(viewUrl) + viewUrl.size() - secret.size())
        << "the console shows the secret in the address it prints, nowhere else";
}

TEST(PraxCollectorProgram, TellsOnStderrAndCountsOnTheConsoleARecordItCannotStore)
{
    TemporaryFolder folder;
    std::string database = folder.file("collector.sqlite");
    CollectorProcess collector({"--db", database, "--ca-out", folder.file("ca.pem")});
    std::string url = collector.baseUrl();
    ASSERT_FALSE(url.empty()) << collector.err();
    SqliteDatabase holder(database);
    // IMMEDIATE takes the write lock at once and not at the first change, so the collector cannot
    // write from here until the ROLLBACK.
    holder.execute("BEGIN IMMEDIATE");  // the collector waits 5 s for it, then gives up
    CurlClient curl(folder.file("ca.pem"));
    // The sender learns from the 503 that the event was not kept; a 200 would promise a record
    // that does not exist.
    EXPECT_EQ(curl.post(url + "/udc/service/v1/events", warningEnvelope(1)).status, 503) << "not stored, not 200";
    // Waits for the line because the console may be written after the answer has already reached
    // the client.
    EXPECT_TRUE(collector.waitForOutput("== not stored: 1 record so far (the reasons are on stderr)\n",
                                        std::chrono::seconds(30)))
        << collector.out();
    // Frees the lock before the collector is stopped, so that its shutdown does not meet a locked
    // database.
    holder.execute("ROLLBACK");
    const std::string line = "prax-collector: cannot store the event record of POST /udc/service/v1/events"
                             " (answered 503, not 200): store: database is locked\n";
    // Waits until the line has arrived; the comparison below then asks that stderr holds this line
    // once and nothing more.
    EXPECT_TRUE(collector.waitForError(line, std::chrono::seconds(30))) << collector.err();
    EXPECT_EQ(collector.err(), line);
    // A record that could not be stored does not change the exit status; the loss is told in the
    // closing figures instead.
    EXPECT_EQ(collector.stop(SIGINT, std::chrono::seconds(60)), 0);
    EXPECT_NE(collector.out().find("; 1 records could not be stored\n"), std::string::npos) << collector.out();
}

}  // namespace
}  // namespace krprax::collector::test
