// SPDX-License-Identifier: MIT
#include "prax-host/Options.hpp"

#include "prax-host/ExitCode.hpp"
#include "prax-host/requireJournalFile.hpp"
#include "prax-host/requireReadableFile.hpp"

#include "cli/formatOptionsHelp.hpp"

#include <krprax/platform/control.hpp>

#include <boost/program_options.hpp>

#include <charconv>
#include <cstdlib>
#include <ostream>
#include <system_error>

namespace praxhost {
namespace {

namespace po = boost::program_options;

// Not a secret: real keys come from the environment or the command line.
const char* const demoApplicationKey = "prax-host-demo-key";

po::options_description describeOptions()
{
    static const std::string journalHelp =
        "append every request the HTTP client makes to FILE, one JSON line each (time, method, URL, headers "
        "with the application key as its fingerprint, body, outcome); created 0600, never through a link, "
        "renamed to FILE.1 at " +
        std::to_string(krprax::platform::HttpClientOptions{}.journalMaxBytes >> 20) + " MiB";
    po::options_description options("Options");
    // One option a line: reflowed, the chain would hide where each begins.
    // clang-format off
    options.add_options()
        ("help,h", "show this text and exit")
        ("version", "print the version of prax-host and exit")
        ("library", po::value<std::string>()->value_name("FILE"),
         "libkrprax_impl.so to load (default: the one next to this program, else the installed one)")
        ("settings", po::value<std::string>()->value_name("FILE")->default_value("prax-host-settings.xml"),
         "settings file, loaded before the session and saved after it, so the remote configuration "
         "and its check date persist")
        ("settings-wait", po::value<std::string>()->value_name("SECONDS")->default_value("10"),
         "how long to wait for another program holding the settings file's lock (FILE.lock) "
         "before giving up with exit code 4 (0: do not wait)")
        ("collector", po::value<std::string>()->value_name("URL"),
         "base URL of a local collector (https://HOST:PORT); sets KR_WS_UDC_OVERRIDE to "
         "URL/udc/service/v1 and KR_WS_PRAX_OVERRIDE to URL/praxws/service/v1")
        ("ca-file", po::value<std::string>()->value_name("FILE"),
         "PEM file of the CA to trust, e.g. the collector's --ca-out (default: SSL_CERT_FILE, else "
         "the system's CAs)")
        ("journal", po::value<std::string>()->value_name("FILE"), journalHelp.c_str())
        ("whitelist", po::value<std::string>()->value_name("FILE"),
         "plain function whitelist, one glob per line; sets KR_WS_FUNCTION_WHITELIST_FILE")
        ("log", po::value<std::string>()->value_name("LEVELS"),
         "logger levels as in KRPRAX_LOG_LEVELS, e.g. prax=1,prax_config=1,*=17 (1: traces, "
         "16: caught exceptions); records go to stderr (default: KRPRAX_LOG_LEVELS, else *=16)")
        ("script", po::value<std::string>()->value_name("FILE"),
         "play this session script instead of the built-in session (format below)")
        ("functions", po::value<std::string>()->value_name("FILE"),
         "function paths for the built-in session, one per line (default: a built-in sample)")
        ("install-path", po::value<std::string>()->value_name("DIR"),
         "the application's installation folder (default: the folder above this program's)")
        ("application-key", po::value<std::string>()->value_name("KEY"),
         "application key sent with every event (default: PRAX_HOST_APPLICATION_KEY, else a demo "
         "value); never printed")
        ("pref", po::value<std::vector<std::string>>()->value_name("NAME=VALUE")->composing(),
         "a host preference; VALUE starts with its type character, e.g. HTMLUseProxy=Btrue, "
         "HTMLProxyHost=Sproxy.example (repeatable)")
        ("disable-stream", po::value<std::vector<int>>()->value_name("N")->composing(),
         "report data stream N (0 to 10) as disabled (repeatable)")
        ("no-data-streams", "report data streams as disabled as a whole")
        ("no-opt-in", "report that the user made no opt-in choice")
        ("print-settings", "after the session, print the settings the remote configuration wrote, with their types");
    // clang-format on
    return options;
}

// Splits at the first '=', so VALUE may contain more of them: "HTMLUseProxy=Btrue" has it at index
// 12 and gives "HTMLUseProxy" and "Btrue", while "A=Sx=y" gives "A" and "Sx=y". The type character
// stays at the front of the value.
std::pair<std::string, std::string> splitPreference(const std::string& text)
{
    const auto equals = text.find('=');
    // Refuses a text without '=', one with an empty name ("=Btrue") and one with an empty value
    // ("NAME=").
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        throw HostFailure(ExitUsage, "--pref expects NAME=VALUE with a typed VALUE, not '" + text + "'");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// Digits only: a number type's own reading would take "-1" as 4294967295, a wait of 136 years.
std::chrono::seconds settingsWait(const std::string& text)
{
    unsigned int seconds = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc() || stop != end) {
        throw HostFailure(ExitUsage, "--settings-wait expects a whole number of seconds, not '" + text + "'");
    }
    return std::chrono::seconds(seconds);
}

}  // namespace

Options parseOptions(int argc, const char* const* argv)
{
    // Words that belong to no option are collected under a hidden name, so that the first
    // one can be named in the refusal.
    po::options_description accepted = describeOptions();
    accepted.add_options()("stray", po::value<std::vector<std::string>>());
    po::positional_options_description stray;
    stray.add("stray", -1);
    po::variables_map values;
    try {
        po::store(po::command_line_parser(argc, argv).options(accepted).positional(stray).run(), values);
        po::notify(values);
    } catch (const po::error& error) {
        throw HostFailure(ExitUsage, error.what());
    }
    if (values.count("stray") != 0) {
        throw HostFailure(ExitUsage,
                          "unexpected argument '" + values["stray"].as<std::vector<std::string>>().front() + "'");
    }
    const auto text = [&values](const char* name) {
        return values.count(name) != 0 ? values[name].as<std::string>() : std::string();
    };

    Options options;
    options.help = values.count("help") != 0;
    options.version = values.count("version") != 0;
    options.library = text("library");
    options.settingsFile = text("settings");
    options.settingsWait = settingsWait(text("settings-wait"));
    options.collectorUrl = text("collector");
    options.caFile = text("ca-file");
    options.journalFile = text("journal");
    options.whitelistFile = text("whitelist");
    if (values.count("log") != 0) {
        options.logSpec = text("log");
    }
    options.scriptFile = text("script");
    options.functionsFile = text("functions");
    options.installPath = text("install-path");
    options.printSettings = values.count("print-settings") != 0;
    options.dataStreamsEnabled = values.count("no-data-streams") == 0;
    options.optInChosen = values.count("no-opt-in") == 0;

    if (values.count("application-key") != 0) {
        options.applicationKey = text("application-key");
    } else if (const char* fromEnvironment = std::getenv("PRAX_HOST_APPLICATION_KEY")) {
        options.applicationKey = fromEnvironment;
    } else {
        options.applicationKey = demoApplicationKey;
    }
    if (values.count("pref") != 0) {
        for (const std::string& preference : values["pref"].as<std::vector<std::string>>()) {
            options.preferences.push_back(splitPreference(preference));
        }
    }
    if (values.count("disable-stream") != 0) {
        for (int stream : values["disable-stream"].as<std::vector<int>>()) {
            if (stream < 0 || stream > 10) {
                throw HostFailure(ExitUsage,
                                  "--disable-stream expects a data stream from 0 to 10, not " + std::to_string(stream));
            }
            options.disabledStreams.push_back(stream);
        }
    }
    if (!options.collectorUrl.empty() && options.collectorUrl.rfind("https://", 0) != 0 &&
        options.collectorUrl.rfind("http://", 0) != 0) {
        throw HostFailure(ExitUsage, "--collector expects an http(s) URL, not '" + options.collectorUrl + "'");
    }
    if (!options.caFile.empty()) {
        requireReadableFile("--ca-file", options.caFile);
    }
    if (values.count("journal") != 0) {
        if (options.journalFile.empty()) {
            throw HostFailure(ExitUsage, "--journal expects a file name");
        }
        requireJournalFile(options.journalFile);
    }
    if (options.settingsFile.empty()) {
        throw HostFailure(ExitUsage, "--settings expects a file name");
    }
    return options;
}

void printHelp(std::ostream& out)
{
    out << "Usage: prax-host [options]\n"
           "\n"
           "A sample host application: loads libkrprax_impl.so with dlopen the way the real front\n"
           "end does, starts the usage-data service, connects it to the platform's error and\n"
           "warning notifications and plays one user session through it: the start-up timings it\n"
           "measured, session start, function-usage notices, a warning and an unhandled error\n"
           "raised through the platform, session stop. Then it stops the service (which waits at\n"
           "most one second for its worker) and saves the settings file.\n"
           "\n"
        << krprax::cli::formatOptionsHelp("Options", describeOptions())
        << "\n"
           "Session script (--script): one event per line; blank lines and lines starting with #\n"
           "are skipped. Words are separated by blanks; a word with blanks is written in double\n"
           "quotes, inside which \\\" and \\\\ stand for \" and \\.\n"
           "  start                             session start\n"
           "  timing DEPTH NAME TOTAL ITEM GAP  one start-up timing (DEPTH unsigned, the others\n"
           "                                    numbers, in seconds like prax-host's own)\n"
           "  timings                           the start-up timings prax-host measured\n"
           "  function PATH                     a function-usage notice\n"
           "  warning ID MESSAGE                a warning issued through the platform\n"
           "  error ID MESSAGE FUNCTION         an unhandled error raised through the platform\n"
           "  stop                              session stop\n"
           "prax-host's own timings: TOTAL from the program's start to the phase's end, ITEM\n"
           "the phase itself, GAP from the end of the previous phase of the same DEPTH to this\n"
           "one's start; DEPTH 0 is the whole start-up, 1 its parts.\n"
           "\n"
           "At the end prax-host prints how many event posts and configuration requests the\n"
           "platform's HTTP client completed (answered with a 2xx status) and how many failed, and\n"
           "how many were still in flight when stop let a busy worker go (those, and the events\n"
           "queued behind them, may never arrive).\n"
           "\n"
           "Collection off: before it loads anything prax-host asks the platform whether collection\n"
           "is allowed here. It is not when DO_NOT_TRACK is set to anything but 0 or empty, or when\n"
           "the administrator's /etc/krprax/collection.conf or the user's\n"
           "$XDG_CONFIG_HOME/krprax/collection.conf (else ~/.config/krprax/collection.conf) says\n"
           "\"collect = no\"; a user's yes never overrides the administrator's no. prax-host then\n"
           "loads nothing, sends nothing, prints one line naming the variable or file, and exits 0.\n"
           "\n"
           "Exit codes:\n"
           "  0  the session was played and at least one event post was accepted, or collection is\n"
           "     off here (see above)\n"
           "  1  the service failed: start or an event operation threw\n"
           "  2  usage: a bad option, a stray argument, a number out of range, a --ca-file that\n"
           "     is not a readable file, a --journal that is a link or not a regular file, or an\n"
           "     unreadable or malformed script or functions file\n"
           "  3  library: missing, not loadable, no praxLoadServiceImpl or libkrprax_impl_version,\n"
           "     or a version that is not four dot-separated numbers\n"
           "  4  the settings file cannot be read or written, or its lock (FILE.lock) is refused\n"
           "     or still held by another program after --settings-wait seconds\n"
           "  5  the session was played but no event post was accepted (the collection service\n"
           "     could not be reached or refused every event; the http logger says why)\n"
           "  129, 130, 143  SIGHUP, SIGINT or SIGTERM (128 + the signal) ended the session early\n"
           "\n"
           "Signals: SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal) end the session as\n"
           "quitting would: no further event is played, an open session gets its session stop, the\n"
           "service is stopped, the settings are saved and the summary printed; then prax-host\n"
           "exits with 128 + the signal. One while waiting for the settings lock ends the wait:\n"
           "nothing is loaded, sent or saved.\n";
}

void printVersion(std::ostream& out)
{
    out << "prax-host " << KRPRAX_VERSION << '\n';
}

}  // namespace praxhost
