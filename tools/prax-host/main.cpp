// prax-host: a sample host application for the usage-data collection library.
#include "prax-host/ExitCode.hpp"
#include "prax-host/Options.hpp"
#include "prax-host/PhaseTimer.hpp"
#include "prax-host/runHost.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// The library's stop lets a worker that is still busy in a network exchange go. Ending the
// process without running static destructors keeps such a worker from meeting torn-down
// platform objects in its last moments.
[[noreturn]] void endProcess(int code)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace praxhost;
    const PhaseTimer::Clock::time_point programStart = PhaseTimer::Clock::now();
    try {
        PhaseTimer timer(programStart);
        Options options;
        timer.measure(1, "prax-host parse options", [&] { options = parseOptions(argc, argv); });
        if (options.help) {
            printHelp(std::cout);
            endProcess(ExitSuccess);
        }
        runHost(options, timer, std::cout);
        endProcess(ExitSuccess);
    } catch (const HostFailure& failure) {
        std::cerr << "prax-host: " << failure.what() << '\n';
        if (failure.code() == ExitUsage) {
            std::cerr << "Try 'prax-host --help'.\n";
        }
        endProcess(failure.code());
    } catch (const std::exception& error) {
        std::cerr << "prax-host: the service failed: " << error.what() << '\n';
        endProcess(ExitFailure);
    }
}
