// SPDX-License-Identifier: MIT
// prax-host: a sample host application for the usage-data collection library.
#include "prax-host/ExitCode.hpp"
#include "prax-host/Options.hpp"
#include "prax-host/PhaseTimer.hpp"
#include "prax-host/StopSignals.hpp"
#include "prax-host/runHost.hpp"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace praxhost;
    const PhaseTimer::Clock::time_point programStart = PhaseTimer::Clock::now();
    // A reader of the output that went away (a pager quit, `| head` done) must not kill the
    // session: its stop, the service's stop and the settings' save would be lost. The writes
    // then fail and the session goes on.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so that every thread inherits the blocked signals.
    const StopSignals signals;
    try {
        PhaseTimer timer(programStart);
        Options options;
        timer.measure(1, "prax-host parse options", [&] { options = parseOptions(argc, argv); });
        if (options.help) {
            printHelp(std::cout);
            return ExitSuccess;
        }
        if (options.version) {
            printVersion(std::cout);
            return ExitSuccess;
        }
        // Returns from main like any host: the library's worker is safe whatever it is doing
        // while the process exits.
        runHost(options, signals, timer, std::cout);
        return ExitSuccess;
    } catch (const HostFailure& failure) {
        std::cerr << "prax-host: " << failure.what()
                  << (failure.code() == ExitUsage ? "; see 'prax-host --help'\n" : "\n");
        return failure.code();
    } catch (const std::exception& error) {
        std::cerr << "prax-host: the service failed: " << error.what() << '\n';
        return ExitFailure;
    }
}
