// SPDX-License-Identifier: MIT
#include "support/runProcess.hpp"

#include "support/startChild.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// Starts a program with posix_spawn, collects its stdout and stderr through two pipes, and kills
// it if either pipe is still open at the deadline. runProcess prepares the argument and
// environment arrays, closes its own write ends after the spawn, and lets drain read until both
// streams end. The optional companion thread is joined before the child is reaped, and the exit
// status is read last.
extern char** environ;

namespace krprax::test {
namespace {

class Pipe {
public:
    Pipe()
    {
        // Close-on-exec keeps these descriptors out of the started program. The copies that dup2
        // puts on stdout and stderr do not carry the flag, so they survive.
        if (pipe2(ends_, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
        }
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    // Setting the slot to -1 makes a second call harmless, which the destructor relies on, and
    // tells drain that the stream has ended.
    void closeEnd(int which)
    {
        if (ends_[which] >= 0) {
            close(ends_[which]);
            ends_[which] = -1;
        }
    }

private:
    int ends_[2] = {-1, -1};
};

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& changes)
{
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An
        // entry without one is dropped.
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            merged.erase(name);
        } else {
            merged[name] = value;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// Reads both pipes until both are closed or the deadline passes; false at the deadline.
bool drain(Pipe& out, Pipe& err, ProcessResult& result, std::chrono::steady_clock::time_point deadline)
{
    struct Stream {
        Pipe& pipe;
        std::string& text;
    } streams[] = {{out, result.out}, {err, result.err}};
    // End of file comes only when every copy of a write end is closed. A grandchild that inherited
    // stdout therefore keeps this loop going after the child itself has exited.
    while (out.readEnd() >= 0 || err.readEnd() >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as expired. This also keeps a negative time-out
        // from poll, which would wait without limit.
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[2];
        nfds_t count = 0;
        for (const Stream& stream : streams) {
            if (stream.pipe.readEnd() >= 0) {
                fds[count++] = {stream.pipe.readEnd(), POLLIN, 0};
            }
        }
        // After an interrupted poll the revents are still zero, so the loop below does nothing and
        // the remaining time is worked out afresh.
        if (poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (Stream& stream : streams) {
            for (nfds_t i = 0; i < count; ++i) {
                // Tests for any event, not just POLLIN, because a closed writer may report only
                // POLLHUP; the read then returns 0 and ends the stream.
                if (fds[i].fd != stream.pipe.readEnd() || fds[i].revents == 0) {
                    continue;
                }
                char buffer[4096];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    stream.text.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    stream.pipe.closeEnd(0);
                }
            }
        }
    }
    return true;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::string& workingDirectory,
                         std::chrono::milliseconds deadline, const std::function<void(int pid)>& whileRunning)
{
    const auto deadlineAt = std::chrono::steady_clock::now() + deadline;
    Pipe out, err;
    const pid_t child = startChild({program,
                                    arguments,
                                    mergedEnvironment(environment),
                                    {{out.writeEnd(), STDOUT_FILENO}, {err.writeEnd(), STDERR_FILENO}},
                                    workingDirectory,
                                    false});
    out.closeEnd(1);
    err.closeEnd(1);

    std::thread companion;
    if (whileRunning) {
        companion = std::thread([&whileRunning, child] { whileRunning(child); });
    }
    ProcessResult result;
    if (!drain(out, err, result, deadlineAt)) {
        result.timedOut = true;
        kill(child, SIGKILL);
    }
    if (companion.joinable()) {
        companion.join();
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace krprax::test
