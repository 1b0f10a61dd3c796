// SPDX-License-Identifier: MIT
// The command line of prax-host.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace praxhost {

struct Options {
    bool help = false;
    bool version = false;
    std::string library;  // empty: next to the program, else the installed library folder
    std::string settingsFile = "prax-host-settings.xml";
    std::chrono::seconds settingsWait{10};  // for another host's lock on the settings file
    std::string collectorUrl;
    std::string caFile;
    std::string journalFile;  // empty: no request journal
    std::string whitelistFile;
    std::optional<std::string> logSpec;
    std::string scriptFile;
    std::string functionsFile;
    std::string installPath;
    std::string applicationKey;
    std::vector<std::pair<std::string, std::string>> preferences;
    std::vector<int> disabledStreams;
    bool dataStreamsEnabled = true;
    bool optInChosen = true;
    bool printSettings = false;
};

// Throws HostFailure(ExitUsage) naming the bad option. The application key comes from
// --application-key, else PRAX_HOST_APPLICATION_KEY, else a demo value.
Options parseOptions(int argc, const char* const* argv);
void printHelp(std::ostream& out);
void printVersion(std::ostream& out);

}  // namespace praxhost
