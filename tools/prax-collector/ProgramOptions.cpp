// SPDX-License-Identifier: MIT
#include "ProgramOptions.hpp"

#include "defaultDatabasePath.hpp"
#include "parseDuration.hpp"

#include "collector/console/formatReportCsv.hpp"
#include "collector/records/parseTimestamp.hpp"
#include "collector/server/HttpsServer.hpp"

#include "cli/formatOptionsHelp.hpp"

#include <boost/program_options.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

namespace krprax::collector::program {
namespace {

namespace po = boost::program_options;

const char* const exitCodes = "Exit status:\n"
                              "  0  stopped by SIGINT, SIGTERM or SIGHUP; or the help, version or report printed,\n"
                              "     or the purge done\n"
                              "  1  could not start or read: address in use, unreadable file, unusable database\n"
                              "  2  bad command line\n";

unsigned short portOf(const std::string& text)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535)
        throw UsageError("--port must be a number from 0 to 65535, not '" + text + "'");
    return static_cast<unsigned short>(value);
}

// Whole milliseconds from 1 ms to an hour: a wait of 0 would fail every commit.
std::chrono::milliseconds waitOf(const std::string& text)
{
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds >= 0.001) ||
        seconds > 3600)
        throw UsageError("--store-wait must be a number of seconds from 0.001 to 3600, not '" + text + "'");
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::optional<std::int64_t> timeOf(const char* option, const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    if (auto time = parseTimestamp(text))
        return time;
    throw UsageError(std::string(option) +
                     " must be a date (2017-03-02) or a date and time (2017-03-02T09:05:03), UTC, not '" + text + "'");
}

std::string csvNames()
{
    std::string names;
    for (const auto& name : reportTableNames())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

std::optional<std::chrono::seconds> durationOf(const char* option, const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    if (auto duration = parseDuration(text))
        return duration;
    throw UsageError(std::string(option) +
                     " must be a whole number of days, hours, minutes or seconds (90d, 12h, 30m, 0s), not '" + text +
                     "'");
}

// What any local client can make the collector hold, as HttpsServer sets it.
std::string boundsText()
{
    constexpr std::size_t mebibyte = std::size_t{1024} * 1024;
    std::ostringstream text;
    text << "Bounds on what clients may send:\n"
         << "  connections  at most " << HttpsServer::maxConnections
         << "; past it the oldest idle one (before its handshake or\n"
            "               between requests) is closed for the new one; with none idle the\n"
            "               new one is refused\n"
         << "  bodies       " << HttpsServer::maxBodyBytes / mebibyte << " MiB each (413), "
         << HttpsServer::maxBodyBytesInFlight / mebibyte
         << " MiB being read at once; a body past\n"
            "               that is answered 503 before it is read\n"
         << "  time         a request's header and body within " << HttpsServer::requestTimeout.count()
         << " s of its first byte; an idle\n"
            "               connection is closed after "
         << HttpsServer::idleTimeout.count() << " s\n"
         << "  descriptors  when none is left (EMFILE, ENFILE) the oldest idle connection is\n"
            "               closed for the next; with none idle, accepting pauses for "
         << HttpsServer::acceptPause.count() << " ms\n";
    return text.str();
}

std::string helpOf(const po::options_description& serve, const po::options_description& report,
                   const po::options_description& purge)
{
    std::ostringstream text;
    text << "prax-collector: a local HTTPS collection and configuration service.\n"
            "Receives event envelopes (POST /udc/service/v1/events), serves a configuration document\n"
            "(GET /praxws/service/v1/kavlor/prax), answers any other path 404, keeps every request in a\n"
            "SQLite (or PostgreSQL) database, prints what it received and shows it on a web page.\n\n"
            "Usage: prax-collector [OPTIONS]\n"
            "       prax-collector report [--db FILE] [--json | --csv TABLE] [--since DATE] [--until DATE]\n"
            "                             [--version VERSION] [--installation ID] [--application NAME]\n"
            "                             print the report across sessions\n"
            "       prax-collector purge [--db FILE] --older-than DURATION\n"
            "                             delete what was received longer ago, for every collector on the database\n\n"
         << cli::formatOptionsHelp("Options", serve) << '\n'
         << cli::formatOptionsHelp("Options of report", report) << '\n'
         << cli::formatOptionsHelp("Options of purge", purge) << '\n'
         << boundsText() << '\n'
         << exitCodes;
    return text.str();
}

// A file given to serve is checked at start, so a folder or a typo is not served as an
// empty answer.
void requireReadableFile(const std::string& option, const std::string& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw UsageError(option + ": cannot read '" + file + "': " + std::strerror(errno));
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    if (!regular)
        throw UsageError(option + ": '" + file + "' is not a regular file");
}

// Parses with `described`; every stray word is refused by name.
po::variables_map parse(const std::vector<std::string>& arguments, const po::options_description& described)
{
    po::options_description withStray = described;
    withStray.add_options()("stray", po::value<std::vector<std::string>>());
    po::positional_options_description positional;
    positional.add("stray", -1);
    po::variables_map values;
    try {
        po::store(po::command_line_parser(arguments).options(withStray).positional(positional).run(), values);
        po::notify(values);
    } catch (const po::error& e) {
        throw UsageError(e.what());
    }
    if (values.count("stray"))
        throw UsageError("unexpected argument '" + values["stray"].as<std::vector<std::string>>().front() + "'");
    return values;
}

}  // namespace

ProgramOptions parseProgramOptions(int argc, char** argv)
{
    ProgramOptions options;
    options.collector.database = defaultDatabasePath();
    std::string port = "0", since, until, keep, olderThan, storeWait = "5";
    po::options_description serve("Options");
    // One option a line: reflowed, the chain would hide where each begins.
    // clang-format off
    serve.add_options()
        ("help,h", "show this text")
        ("version", "show the version")
        ("host", po::value(&options.collector.host)->value_name("ADDRESS")->default_value(options.collector.host),
         "address to listen on")
        ("port", po::value(&port)->value_name("PORT")->default_value(port),
         "port to listen on, 0 to 65535 (0: any free port)")
        ("db", po::value(&options.collector.database)->value_name("FILE")->default_value(options.collector.database),
         "SQLite file that keeps the records across restarts (:memory: keeps none), or a PostgreSQL\n"
         "database as postgresql://USER@HOST[:PORT]/NAME, which several collectors may share; its\n"
         "password from PGPASSWORD, ~/.pgpass or the file PGPASSFILE names. Give none in the URI:\n"
         "other local users can read the command line (it is overwritten with *** at start)")
        ("store-wait", po::value(&storeWait)->value_name("SECONDS")->default_value(storeWait),
         "longest wait of one store call (SQLite's write lock, a PostgreSQL statement or a silent\n"
         "server); the requests of a batch that cannot be committed within it are answered 503")
        ("ca-out", po::value(&options.caOut)->value_name("FILE"),
         "write the CA certificate (PEM) a client must trust to FILE")
        ("cert", po::value(&options.collector.certFile)->value_name("FILE"),
         "a team's own server certificate PEM file (default: one made at start for --host and localhost,\n"
         "signed by the collector's kept CA)")
        ("key", po::value(&options.collector.keyFile)->value_name("FILE"), "server key PEM file, with --cert")
        ("ca", po::value(&options.collector.caFile)->value_name("FILE"), "CA certificate PEM file that signed --cert")
        ("state-dir", po::value(&options.collector.stateDir)->value_name("DIR"),
         "keep the CA, its key and the web view's secret in DIR, private to you, for the next start\n"
         "(default: beside a SQLite file, in FILE.identity; for PostgreSQL or :memory:, made anew at each start)")
        ("new-identity", "replace the kept CA and web view secret with new ones")
        ("keep", po::value(&keep)->value_name("DURATION"),
         "delete what was received longer ago than DURATION (90d, 12h, 30m, 0s), at start and once an hour")
        ("config", po::value(&options.configFile)->value_name("FILE"),
         "serve this configuration document, with status 200 (default: an empty answer, status 200)")
        ("jsonl", po::value(&options.jsonlFile)->value_name("FILE"), "append each record to FILE as one JSON line (created 0600)")
        ("ready-file", po::value(&options.readyFile)->value_name("FILE"), "write the base URL to FILE once listening (removed at start and at stop)");
    // clang-format on
    po::options_description report("Options of report");
    // One option a line: reflowed, the chain would hide where each begins.
    // clang-format off
    report.add_options()
        ("help,h", "show this text")
        ("db", po::value(&options.collector.database)->value_name("FILE")->default_value(options.collector.database),
         "SQLite file or postgresql://USER@HOST[:PORT]/NAME database to read (the password from\n"
         "PGPASSWORD, ~/.pgpass or PGPASSFILE, not in the URI)")
        ("json", "print the report as one JSON document")
        ("csv", po::value(&options.reportCsv)->value_name("TABLE"),
         ("print one table as CSV: " + csvNames() + "").c_str())
        ("since", po::value(&since)->value_name("DATE"), "count what was received from DATE or DATE[THH:MM[:SS]] on, UTC")
        ("until", po::value(&until)->value_name("DATE"), "count what was received before DATE or DATE[THH:MM[:SS]], UTC")
        ("version", po::value<std::string>()->value_name("VERSION"), "count only the sessions of this version")
        ("installation", po::value<std::string>()->value_name("ID"), "count only the events of this installation id")
        ("application", po::value<std::string>()->value_name("NAME"), "count only the sessions of this application");
    // clang-format on

    po::options_description purge("Options of purge");
    // clang-format off
    purge.add_options()
        ("help,h", "show this text")
        ("db", po::value(&options.collector.database)->value_name("FILE")->default_value(options.collector.database),
         "SQLite file or postgresql://USER@HOST[:PORT]/NAME database to delete from (the password\n"
         "from PGPASSWORD, ~/.pgpass or PGPASSFILE, not in the URI)")
        ("older-than", po::value(&olderThan)->value_name("DURATION"),
         "delete the events and requests received longer ago than DURATION (90d, 12h, 30m, 0s: all)");
    // clang-format on

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string command = arguments.empty() ? std::string() : arguments.front();
    bool reporting = command == "report", purging = command == "purge";
    if (reporting || purging)
        arguments.erase(arguments.begin());
    po::variables_map values = parse(arguments, reporting ? report : purging ? purge : serve);
    if (values.count("help")) {
        options.command = ProgramOptions::Command::Help;
        options.helpText = helpOf(serve, report, purge);
    } else if (!reporting && !purging && values.count("version")) {
        options.command = ProgramOptions::Command::Version;
    } else if (purging) {
        options.command = ProgramOptions::Command::Purge;
        options.olderThan = durationOf("--older-than", olderThan);
        if (!options.olderThan)
            throw UsageError("purge needs --older-than DURATION");
    } else {
        options.command = reporting ? ProgramOptions::Command::Report : ProgramOptions::Command::Serve;
        options.collector.port = portOf(port);
        options.collector.newIdentity = values.count("new-identity") > 0;
        options.keep = durationOf("--keep", keep);
        options.collector.storeLockWait = waitOf(storeWait);
        if (!options.configFile.empty())
            requireReadableFile("--config", options.configFile);
    }
    if (reporting) {
        options.reportJson = values.count("json") > 0;
        if (!options.reportCsv.empty()) {
            auto names = reportTableNames();
            if (std::find(names.begin(), names.end(), options.reportCsv) == names.end())
                throw UsageError("--csv takes one of " + csvNames() + ", not '" + options.reportCsv + "'");
            if (options.reportJson)
                throw UsageError("--csv and --json cannot be given together");
        }
        options.reportFilter.since = timeOf("--since", since);
        options.reportFilter.until = timeOf("--until", until);
        if (values.count("version"))
            options.reportFilter.version = values["version"].as<std::string>();
        if (values.count("installation"))
            options.reportFilter.installation = values["installation"].as<std::string>();
        if (values.count("application"))
            options.reportFilter.application = values["application"].as<std::string>();
    }
    return options;
}

}  // namespace krprax::collector::program
