// SPDX-License-Identifier: MIT
// prax-host refuses what it cannot use with a clear message and its documented exit code,
// and always completes its session when the collector cannot be reached.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace krprax::test {
namespace {

// Nothing listens there once the socket is closed: connecting is refused at once.
unsigned short closedLoopbackPort()
{
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves sin_port at 0, which asks bind to choose a free port; getsockname then tells
    // which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Socket addresses hold address and port in network byte order, hence htonl here and ntohs on
    // return.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    close(socketFd);
    return ntohs(address.sin_port);
}

// Logging stays as each case asks, not as the environment of the test run says.
const std::map<std::string, std::string> quietEnvironment{{"KRPRAX_LOG_LEVELS", ""}};

// One way to misuse the host, with the exit code and message it must answer with. @DIR@ in an
// argument or in the message stands for the test's folder, whose path is known only at run time.
struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> arguments;
    // 2 for the command line and the files it names, 3 for the library, 4 for the settings file.
    int exitCode;
    // Searched for anywhere in the error output, so a fragment is enough.
    const char* message;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// RefusalCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class HostRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Fills in the folder, runs the host once, then checks the exit code, the shape of the message,
// and that the refusal left no trace of a session or of saved settings.
TEST_P(HostRefusal, NamesTheProblemAndExitsWithItsCode)
{
    TemporaryFolder folder;
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        // Only the first @DIR@ is replaced, and 5 is its length. With the folder /tmp/x,
        // "@DIR@/none.pem" becomes "/tmp/x/none.pem".
        const auto at = argument.find("@DIR@");
        if (at != std::string::npos) {
            argument.replace(at, 5, folder.path().string());
        }
        arguments.push_back(argument);
    }
    // Cases that give --settings themselves are left alone: appending another would change what
    // OptionWithoutValue and OptionGivenTwice test.
    if (std::find(arguments.begin(), arguments.end(), "--settings") == arguments.end()) {
        arguments.insert(arguments.end(), {"--settings", folder.file("settings.xml")});
    }
    folder.write("bad-script.txt", "start\ntiming 0 load 1.5\nstop\n");
    // Both elements stay open, so the file cannot be parsed. Its name differs from the two looked
    // for at the end, so writing it here is not mistaken for a save.
    folder.write("corrupt-settings.xml", "<settings><node name=\"kavlor\">");

    const ProcessResult result =
        runProcess(PRAX_HOST_PATH, arguments, quietEnvironment, folder.path().string(), std::chrono::seconds(30));

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    std::string message = GetParam().message;
    // Messages that quote a path need the same replacement, or the search would look for the
    // placeholder itself.
    if (const auto at = message.find("@DIR@"); at != std::string::npos) {
        message.replace(at, 5, folder.path().string());
    }
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    // One line: the program's name, the problem, and for a usage error where to look.
    const std::string hint = GetParam().exitCode == 2 ? "; see 'prax-host --help'\n" : "\n";
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(result.err.rfind("prax-host: ", 0), 0u) << result.err;
    // Together with the ending checked next, a single line feed means that it is the last
    // character and the message fills one line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The length is tested first because the subtraction is unsigned: with output shorter than the
    // hint it would wrap, and compare would throw out_of_range.
    EXPECT_TRUE(result.err.size() >= hint.size() &&
                result.err.compare(result.err.size() - hint.size(), hint.size(), hint) == 0)
        << result.err;
    EXPECT_EQ(result.out.find("session start"), std::string::npos) << "no session may be played";
    // The second name is the default given in the help text, which covers a host that fell back to
    // it despite the option.
    for (const char* settingsFile : {"settings.xml", "prax-host-settings.xml"}) {
        EXPECT_FALSE(std::filesystem::exists(folder.file(settingsFile))) << "nothing may be saved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostRefusal,
    ::testing::Values(
        RefusalCase{"MissingLibrary", {"--library", "@DIR@/libkrprax_impl.so"}, 3, "cannot load "},
        RefusalCase{
            "LibraryWithoutEntry", {"--library", FAKE_NO_ENTRY_LIBRARY}, 3, "does not export praxLoadServiceImpl"},
        RefusalCase{"LibraryWithBadVersion",
                    {"--library", FAKE_BAD_VERSION_LIBRARY},
                    3,
                    "'1.0-beta', not four dot-separated numbers"},
        RefusalCase{"NotALibrary", {"--library", "@DIR@/bad-script.txt"}, 3, "cannot load"},
        RefusalCase{"UnknownOption", {"--colector", "https://127.0.0.1:1"}, 2, "unrecognised option '--colector'"},
        RefusalCase{"StrayArgument",
                    {"--collector", "https://127.0.0.1:1", "session.txt"},
                    2,
                    "unexpected argument 'session.txt'"},
        RefusalCase{"StrayArgumentBeforeOptions", {"extra", "--help"}, 2, "unexpected argument 'extra'"},
        RefusalCase{"OptionWithoutValue", {"--settings"}, 2, "--settings"},
        RefusalCase{"OptionGivenTwice",
                    {"--settings", "a.xml", "--settings", "b.xml"},
                    2,
                    "'--settings' cannot be specified more than once"},
        RefusalCase{"PreferenceWithoutValue", {"--pref", "HTMLUseProxy"}, 2, "--pref expects NAME=VALUE"},
        RefusalCase{"LogLevelsWithoutMask", {"--log", "prax"}, 2, "--log: 'prax' is not NAME=MASK"},
        RefusalCase{"StreamOutOfRange",
                    {"--disable-stream", "11"},
                    2,
                    "--disable-stream expects a data stream from 0 to 10, not 11"},
        RefusalCase{"StreamNegative",
                    {"--disable-stream=-1"},
                    2,
                    "--disable-stream expects a data stream from 0 to 10, not -1"},
        RefusalCase{
            "StreamBeyondInt", {"--disable-stream", "4294967296"}, 2, "for option '--disable-stream' is invalid"},
        RefusalCase{"StreamNotANumber", {"--disable-stream", "two"}, 2, "for option '--disable-stream' is invalid"},
        // A number type's own reading takes a sign and wraps it to a wait of 136 years.
        RefusalCase{"SettingsWaitNegative",
                    {"--settings-wait", "-1"},
                    2,
                    "--settings-wait expects a whole number of seconds, not '-1'"},
        RefusalCase{"SettingsWaitBeyondRange",
                    {"--settings-wait", "4294967296"},
                    2,
                    "--settings-wait expects a whole number of seconds, not '4294967296'"},
        RefusalCase{"SettingsWaitNotWhole", {"--settings-wait", "1.5"}, 2, "--settings-wait expects a whole number"},
        RefusalCase{"CollectorNotAUrl", {"--collector", "127.0.0.1:8443"}, 2, "--collector expects an http(s) URL"},
        RefusalCase{"MissingCaFile",
                    {"--ca-file", "@DIR@/none.pem"},
                    2,
                    "--ca-file: cannot read '@DIR@/none.pem': No such file or directory"},
        RefusalCase{"CaFileIsAFolder", {"--ca-file", "@DIR@"}, 2, "--ca-file: '@DIR@' is not a regular file"},
        RefusalCase{"MissingScript", {"--script", "@DIR@/none.txt"}, 2, "cannot read the session script"},
        RefusalCase{"MalformedScript",
                    {"--script", "@DIR@/bad-script.txt"},
                    2,
                    "bad-script.txt line 2: expected \"timing DEPTH NAME TOTAL ITEM GAP\""},
        RefusalCase{"MissingFunctionsFile", {"--functions", "@DIR@/none.txt"}, 2, "cannot read the functions file"},
        RefusalCase{
            "CorruptSettingsFile", {"--settings", "@DIR@/corrupt-settings.xml"}, 4, "cannot load the settings file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostProgram, HelpExplainsOptionsScriptAndExitCodes)
{
    for (const char* flag : {"--help", "-h"}) {
        const ProcessResult result = runProcess(PRAX_HOST_PATH, {flag}, quietEnvironment, {}, std::chrono::seconds(30));

        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << flag;
        for (const char* fragment : {"--collector",
                                     "--ca-file",
                                     "--settings",
                                     "--library",
                                     "--whitelist",
                                     "--log",
                                     "--script",
                                     "--functions",
                                     "--pref",
                                     "--print-settings",
                                     "--version",
                                     "timing DEPTH NAME TOTAL ITEM GAP",
                                     "error ID MESSAGE FUNCTION",
                                     "Exit codes",
                                     "3  library",
                                     "5  the session was played but no event post was accepted",
                                     "129, 130, 143  SIGHUP, SIGINT or SIGTERM",
                                     "KR_WS_FUNCTION_WHITELIST_FILE",
                                     "(default: prax-host-settings.xml)",
                                     "--settings FILE"}) {
            EXPECT_NE(result.out.find(fragment), std::string::npos) << flag << ": " << fragment;
        }
        // Wrapped between words: no line is wider than a terminal's 88 columns.
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 88u) << line;
        }
        EXPECT_TRUE(result.err.empty()) << result.err;
    }
}

TEST(HostProgram, VersionIsTheProjectVersion)
{
    const ProcessResult result =
        runProcess(PRAX_HOST_PATH, {"--version"}, quietEnvironment, {}, std::chrono::seconds(30));

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    // The macro must expand to a string literal, because the compiler joins the adjacent pieces
    // into one. Comparing the whole output also rules out extra lines.
    EXPECT_EQ(result.out, "prax-host " KRPRAX_PROJECT_VERSION "\n");
    EXPECT_TRUE(result.err.empty()) << result.err;
}

// Without --script the host plays a session of its own, whose start, warning, error and stop make
// the four events counted below.
TEST(HostProgram, CompletesTheSessionWhenTheCollectorIsUnreachable)
{
    TemporaryFolder folder;
    const std::string collector = "https://127.0.0.1:" + std::to_string(closedLoopbackPort());
    // Distinctive, so that finding it in the output can only mean that the host printed it. Here
    // it travels on the command line, not in the environment.
    const std::string key = "unreachable-test-key-7f3a";

    const ProcessResult result = runProcess(PRAX_HOST_PATH,
                                            {"--collector", collector, "--settings", folder.file("settings.xml"),
                                             "--log", "*=16", "--application-key", key},
                                            quietEnvironment, folder.path().string(), std::chrono::seconds(30));

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 5) << "no post was accepted\n" << result.err;
    // Every step must be reported although each post fails: lost events may neither cut the
    // session short nor keep the settings from being saved.
    for (const char* step :
         {"session start", "warning", "unhandled error", "session stop", "service stopped",
          "event posts: 0 completed, 4 failed; configuration requests: 0 completed, 0 failed", "settings saved"}) {
        EXPECT_NE(result.out.find(step), std::string::npos) << step << "\n" << result.out;
    }
    // Session start, warning, error and session stop each fail to post; the library says so
    // for each, the platform's client once for their common cause, and the summary counts them.
    const auto count = [&result](const std::string& fragment) {
        std::size_t found = 0;
        // Each search resumes one character after the last hit. With no hit the result is 0, so a
        // missing line shows up as a wrong count.
        for (auto at = result.err.find(fragment); at != std::string::npos; at = result.err.find(fragment, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("std::exception::what: POST " + collector + "/udc/service/v1/events failed"), 4u) << result.err;
    EXPECT_EQ(count("http[16] POST " + collector + "/udc/service/v1/events failed (refused): "), 1u) << result.err;
    // The summary on standard output folds the four equal failures into one line with their
    // number.
    EXPECT_NE(result.out.find("prax-host: 4 failures: POST " + collector + "/udc/service/v1/events (refused)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("Exception caught"), std::string::npos) << result.err;
    // Both streams are searched, since failures are written to one and the summary to the other.
    EXPECT_EQ(result.err.find(key), std::string::npos) << "the application key must never be printed";
    EXPECT_EQ(result.out.find(key), std::string::npos) << "the application key must never be printed";
    EXPECT_TRUE(std::filesystem::exists(folder.file("settings.xml")));
    EXPECT_NE(result.err.find("prax-host: the collection service accepted none of the session's events\n"),
              std::string::npos)
        << result.err;
}

// The collector answers but refuses events or the configuration: a refused request counts
// as failed, and a session none of whose events was taken ends with its own code. (A refused
// session start asks for no configuration.)
TEST(HostProgram, CountsRefusedRequestsAsFailed)
{
    const struct {
        const char* name;
        bool refuseEvents, refuseConfiguration;
        int exitCode;
        const char* counts;
    } cases[] = {
        {"events refused", true, false, 5,
         "event posts: 0 completed, 4 failed; configuration requests: 0 completed, 0 failed"},
        {"configuration refused", false, true, 0,
         "event posts: 4 completed, 0 failed; configuration requests: 0 completed, 1 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        collector::Collector collector;
        collector.writeCaFile(folder.file("ca.pem"));
        if (c.refuseEvents) {
            collector.setEventsFault(collector::Fault::Status, 503);
        }
        if (c.refuseConfiguration) {
            collector.setConfigFault(collector::Fault::Status, 500);
        }

        const ProcessResult result = runProcess(PRAX_HOST_PATH,
                                                {"--collector", collector.baseUrl(), "--ca-file", folder.file("ca.pem"),
                                                 "--settings", folder.file("settings.xml")},
                                                quietEnvironment, folder.path().string(), std::chrono::seconds(60));

        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE(result.out.find(c.counts), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("still in flight"), std::string::npos) << "every request ended\n" << result.out;
        EXPECT_TRUE(std::filesystem::exists(folder.file("settings.xml"))) << "the settings are saved all the same";
    }
}

// A post the collector holds keeps the worker past stop's bound: the summary must not read
// like a clean end, with nothing failed and nothing said of the events that never arrived.
TEST(HostProgram, SaysWhenStopLetsTheWorkerGoWithARequestInFlight)
{
    TemporaryFolder folder;
    collector::Collector collector;
    collector.writeCaFile(folder.file("ca.pem"));
    collector.setEventsFault(collector::Fault::Hold);

    const ProcessResult result = runProcess(PRAX_HOST_PATH,
                                            {"--collector", collector.baseUrl(), "--ca-file", folder.file("ca.pem"),
                                             "--settings", folder.file("settings.xml")},
                                            quietEnvironment, folder.path().string(), std::chrono::seconds(60));

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 5) << result.out << result.err;
    EXPECT_NE(result.out.find("event posts: 0 completed, 0 failed; configuration requests: 0 completed, 0 failed\n"
                              "prax-host: the service's worker was let go at stop with 1 request still in flight; "
                              "that and the events queued behind it may never arrive\n"),
              std::string::npos)
        << result.out;
}

}  // namespace
}  // namespace krprax::test
