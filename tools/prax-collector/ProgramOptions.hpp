// SPDX-License-Identifier: MIT
#pragma once

#include "collector/CollectorOptions.hpp"
#include "collector/store/Report.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace krprax::collector::program {

struct ProgramOptions {
    enum class Command { Serve, Report, Purge, Help, Version };
    Command command = Command::Serve;
    CollectorOptions collector;
    std::string caOut, configFile, jsonlFile, readyFile;
    std::string helpText;         // for Help
    Report::Filter reportFilter;  // for Report
    bool reportJson = false;
    std::string reportCsv;  // the table to print as CSV, when given
    // Serve: forget what is older, at start and once an hour. Purge: what to forget.
    std::optional<std::chrono::seconds> keep, olderThan;
};

// A command line that cannot be carried out; what() names the option or argument.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Exit statuses, as --help and the collector's manual (tools/collector/README.md) list them.
enum ExitCode { exitOk = 0, exitFailure = 1, exitUsage = 2 };

// Reads the command line: "prax-collector [OPTIONS]" serves, "prax-collector report
// [--db FILE] [--json] [filters]" prints the report, "prax-collector purge --db FILE
// --older-than DURATION" forgets. Throws UsageError.
ProgramOptions parseProgramOptions(int argc, char** argv);

}  // namespace krprax::collector::program
