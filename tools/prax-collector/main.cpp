// SPDX-License-Identifier: MIT
#include "ProgramOptions.hpp"
#include "hideDatabasePasswords.hpp"
#include "runCollector.hpp"
#include "runPurge.hpp"
#include "runReport.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace krprax::collector::program;
    try {
        ProgramOptions options = parseProgramOptions(argc, argv);
        // Once read, a password in --db has nothing more to do where every user can read it.
        hideDatabasePasswords(argc, argv);
        switch (options.command) {
        case ProgramOptions::Command::Help: std::cout << options.helpText; return exitOk;
        case ProgramOptions::Command::Version: std::cout << "prax-collector " << KRPRAX_VERSION << '\n'; return exitOk;
        case ProgramOptions::Command::Report: return runReport(options);
        case ProgramOptions::Command::Purge: return runPurge(options);
        case ProgramOptions::Command::Serve: break;
        }
        return runCollector(options);
    } catch (const UsageError& e) {
        std::cerr << "prax-collector: " << e.what() << "; see 'prax-collector --help'\n";
        return exitUsage;
    } catch (const std::exception& e) {
        std::cerr << "prax-collector: " << e.what() << '\n';
        return exitFailure;
    }
}
