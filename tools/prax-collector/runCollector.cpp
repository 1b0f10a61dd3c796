// SPDX-License-Identifier: MIT
#include "runCollector.hpp"

#include "PeriodicTask.hpp"
#include "collector/console/consoleText.hpp"
#include "collector/console/describeConfigRequest.hpp"
#include "collector/console/describeEvent.hpp"
#include "defaultDatabasePath.hpp"
#include "describePurge.hpp"

#include "collector/json/JsonLinesFile.hpp"

#include "collector/Collector.hpp"
#include "collector/json/recordJson.hpp"
#include "collector/records/formatTimestamp.hpp"
#include "collector/store/openStoreConnections.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace krprax::collector::program {
namespace {

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written under another name and renamed, so a script waiting for the file never reads
// half a URL.
void writeReadyFile(const std::string& path, const std::string& text)
{
    std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        if (!out.flush())
            throw std::runtime_error("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + partial + " to " + path);
}

}  // namespace

int runCollector(const ProgramOptions& options)
{
    boost::asio::io_context io;
    // SIGHUP too: a closed terminal ends it as Ctrl-C does, with its figures, not killed.
    boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM, SIGHUP);
    // A console that went away (a pager quit, `| head` done) ends the printing, not the
    // service: killed between a commit and its answer, a host would count a stored event failed.
    std::signal(SIGPIPE, SIG_IGN);
    // One left by an earlier run names an address nobody listens on: whoever waits for the
    // file must read this run's, and nothing once this run has stopped or failed to start.
    if (!options.readyFile.empty())
        ::unlink(options.readyFile.c_str());
    stopSignals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

    if (options.collector.database == defaultDatabasePath())
        checkDefaultDatabaseFolder(options.collector.database);
    Collector collector(options.collector);
    if (!options.configFile.empty())
        collector.setConfigResponse(200, readTextFile(options.configFile));
    if (!options.caOut.empty())
        collector.writeCaFile(options.caOut);
    std::unique_ptr<JsonLinesFile> jsonLines;
    if (!options.jsonlFile.empty())
        jsonLines = std::make_unique<JsonLinesFile>(options.jsonlFile);

    collector.onEvent([](const ReceivedEvent& event) { std::cout << describeEvent(event) << std::flush; });
    collector.onConfigRequest(
        [](const ReceivedRequest& request) { std::cout << describeConfigRequest(request) << std::flush; });
    // This run's figures; the database may hold earlier runs' too.
    std::atomic<std::size_t> events{0}, configRequests{0}, refused{0}, unstored{0};
    collector.onStoreFailure([&](const Record& record, const std::string& reason) {
        ++unstored;
        // One write, so the line never mixes with another.
        std::ostringstream line;
        line << "prax-collector: cannot store the " << kindName(record.kind) << " record of "
             << consoleText(record.request.method, LineFeeds::Escape) << ' '
             << consoleText(record.request.target, LineFeeds::Escape) << " (answered 503, not " << record.status
             << "): " << consoleText(reason, LineFeeds::Escape) << '\n';
        std::cerr << line.str() << std::flush;
        std::cout << "== not stored: " << unstored << " record" << (unstored == 1 ? "" : "s")
                  << " so far (the reasons are on stderr)\n"
                  << std::flush;
    });
    collector.onRecord([&](const Record& record) {
        events += record.kind == Record::Kind::Event;
        configRequests += record.kind == Record::Kind::Config;
        refused += record.kind == Record::Kind::Refused;
        if (record.kind == Record::Kind::Refused)
            std::cout << "== refused " << record.request.method << ' '
                      << consoleText(record.request.target, LineFeeds::Escape) << ": " << record.status << ' '
                      << consoleText(record.reason, LineFeeds::Escape) << '\n'
                      << std::flush;
        if (!jsonLines)
            return;
        try {
            jsonLines->append(recordLine(record));
        } catch (const std::exception& e) {
            std::cerr << "prax-collector: " << e.what() << '\n';
        }
    });

    // Printed once every observer is set: a client may post as soon as it reads the address.
    std::cout << "prax-collector listening at " << collector.baseUrl() << '\n'
              << "  events:        " << collector.udcBaseUrl() << "/events\n"
              << "  configuration: " << collector.praxBaseUrl() << "/kavlor/prax\n"
              << "  web view:      " << collector.viewUrl() << '\n'
              << "  database:      " << redactedDatabaseName(options.collector.database) << '\n'
              << "  identity:      "
              << (collector.identityFolder().empty() ? std::string("made for this run (see --state-dir)")
                                                     : "kept in " + collector.identityFolder())
              << '\n';
    if (!options.caOut.empty())
        std::cout << "  CA certificate written to " << options.caOut << '\n';
    std::cout << std::flush;

    // Its first run at start; then once an hour, on a thread that sleeps in between.
    std::unique_ptr<PeriodicTask> retention;
    if (options.keep)
        retention = std::make_unique<PeriodicTask>(
            std::chrono::hours(1), [&collector, &options, keep = *options.keep](const std::atomic<bool>& stopping) {
                auto before = std::chrono::system_clock::now() - keep;
                try {
                    std::cout << "== "
                              << describePurge(collector.purge(before, &stopping), before,
                                               redactedDatabaseName(options.collector.database))
                              << std::flush;
                } catch (const std::exception& e) {
                    std::cerr << "prax-collector: cannot delete what was received before " + formatTimestamp(before) +
                                     ": " + e.what() + "\n"
                              << std::flush;
                }
            });

    if (!options.readyFile.empty())
        writeReadyFile(options.readyFile, collector.baseUrl());
    io.run();
    retention.reset();
    collector.stop();  // stores every record answered before the figures are printed
    if (!options.readyFile.empty())
        ::unlink(options.readyFile.c_str());
    std::cout << "prax-collector stopping after " << events << " events, " << configRequests
              << " configuration requests and " << refused << " refused requests";
    if (unstored != 0)
        std::cout << "; " << unstored << " records could not be stored";
    if (std::size_t dropped = collector.droppedStreamReaders())
        std::cout << "; " << dropped << " web view streams dropped for falling behind";
    std::cout << '\n';
    return exitOk;
}

}  // namespace krprax::collector::program
