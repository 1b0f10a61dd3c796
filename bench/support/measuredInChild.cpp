// SPDX-License-Identifier: MIT
#include "support/measuredInChild.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

namespace krprax::bench {

namespace {

// Runs a measurement in a forked child and carries its doubles back through a pipe. The child
// exits with 0 only after writing exactly figureCount values; the parent returns them only when
// all the bytes arrived and the exit status was 0.
[[noreturn]] void reportAndEnd(int pipeEnd, std::size_t figureCount,
                               const std::function<std::vector<double>()>& measure)
{
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere < 0 || ::dup2(nowhere, STDOUT_FILENO) < 0) {
        ::_exit(1);
    }
    bool written = false;
    try {
        const std::vector<double> figures = measure();
        const auto bytes = static_cast<ssize_t>(figures.size() * sizeof(double));
        written =
            figures.size() == figureCount && ::write(pipeEnd, figures.data(), figures.size() * sizeof(double)) == bytes;
    } catch (...) {
        written = false;
    }
    ::_exit(written ? 0 : 1);
}

}  // namespace

std::optional<std::vector<double>> measuredInChild(std::size_t figureCount,
                                                   const std::function<std::vector<double>()>& measure)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        reportAndEnd(pipeEnds[1], figureCount, measure);
    }
    ::close(pipeEnds[1]);
    std::vector<double> figures(figureCount);
    const auto bytes = static_cast<ssize_t>(figureCount * sizeof(double));
    // The parent's own write end is closed by now, so a child that dies without writing ends this
    // read with 0 bytes instead of blocking it.
    const bool complete = child > 0 && ::read(pipeEnds[0], figures.data(), figureCount * sizeof(double)) == bytes;
    ::close(pipeEnds[0]);
    int status = 0;
    // child is tested first because after a failed fork it is -1, and waitpid(-1) would wait for
    // any child.
    const bool exited =
        child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!complete || !exited) {
        return std::nullopt;
    }
    return figures;
}

}  // namespace krprax::bench
