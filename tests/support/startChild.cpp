// SPDX-License-Identifier: MIT
#include "support/startChild.hpp"

#include "support/tieToParent.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace krprax::test {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// In the child: it holds open only what it is given, not a test's sockets nor a pipe whose
// reader waits for its end (a death test's, ctest's output) past the test's own end.
void closeAllBut(const std::vector<std::pair<int, int>>& descriptors, int report)
{
    for (unsigned int from = 3;;) {
        unsigned int kept = ~0U;
        for (const auto& descriptor : descriptors) {
            const auto number = static_cast<unsigned int>(descriptor.second);
            if (number >= from && number < kept)
                kept = number;
        }
        if (static_cast<unsigned int>(report) >= from && static_cast<unsigned int>(report) < kept)
            kept = static_cast<unsigned int>(report);
        if (kept > from)
            ::syscall(SYS_close_range, from, kept - 1, 0U);
        if (kept == ~0U)
            return;
        from = kept + 1;
    }
}

// In the child, whose process has other threads: async-signal-safe calls only. What stops
// it from running the program goes to `report` as its errno.
[[noreturn]] void becomeProgram(pid_t parent, const ChildStart& start, char* const* argv, char* const* envp,
                                const sigset_t& mask, int report)
{
    tieToParent(parent);
    if (start.ownProcessGroup)
        ::setpgid(0, 0);
    int error = 0;
    for (const auto& [ours, theirs] : start.descriptors) {
        // dup2 onto itself would leave the descriptor to close at exec.
        if (ours == theirs ? ::fcntl(ours, F_SETFD, 0) != 0 : ::dup2(ours, theirs) < 0)
            error = errno;
    }
    const int quiet = ::open("/dev/null", O_RDWR);  // may itself be a standard stream not named
    for (int stream = 0; stream <= 2; ++stream) {
        const bool named = std::any_of(start.descriptors.begin(), start.descriptors.end(),
                                       [stream](const auto& descriptor) { return descriptor.second == stream; });
        if (!named && quiet != stream && ::dup2(quiet, stream) < 0)
            error = errno;
    }
    if (quiet > 2)
        ::close(quiet);
    closeAllBut(start.descriptors, report);
    if (error == 0 && !start.workingDirectory.empty() && ::chdir(start.workingDirectory.c_str()) != 0)
        error = errno;
    if (error == 0) {
        ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        ::execve(argv[0], argv, envp);
        error = errno;
    }
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// Until the child has ended (not reaped: that is its owner's).
void waitUntilEnded(pid_t child)
{
    const auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        return;
    }
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

}  // namespace

pid_t startChild(const ChildStart& start)
{
    // All the child uses is made here: between fork and exec it may not allocate.
    std::vector<std::string> argumentTexts{start.program};
    argumentTexts.insert(argumentTexts.end(), start.arguments.begin(), start.arguments.end());
    std::vector<std::string> environmentTexts;
    if (start.environment) {
        environmentTexts = *start.environment;
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry)
            environmentTexts.emplace_back(*entry);
    }
    const std::vector<char*> argv = pointers(argumentTexts);
    const std::vector<char*> envp = pointers(environmentTexts);
    sigset_t callerMask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &callerMask);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start " + start.program + ": pipe2: " + std::strerror(errno));
    const pid_t parent = ::getpid();

    // The kernel kills the child when the thread that forked it ends, so a keeper thread
    // forks it and stays until it has ended, whatever becomes of the thread that asked. It
    // blocks every signal, taking none that another thread waits for (SIGCHLD, say).
    std::promise<pid_t> forked;
    std::future<pid_t> child = forked.get_future();
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread([forked = std::move(forked), &start, &argv, &envp, &callerMask, parent, report]() mutable {
            const pid_t pid = ::fork();
            if (pid == 0)
                becomeProgram(parent, start, argv.data(), envp.data(), callerMask, report[1]);
            const int forkError = errno;
            if (pid > 0 && start.ownProcessGroup)
                ::setpgid(pid, pid);  // before its owner can signal the group
            if (pid < 0) {
                forked.set_exception(std::make_exception_ptr(
                    std::runtime_error("cannot start " + start.program + ": fork: " + std::strerror(forkError))));
                return;
            }
            forked.set_value(pid);  // the last look at the caller's things
            waitUntilEnded(pid);
        }).detach();
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(report[0]);
        ::close(report[1]);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pid_t pid = -1;
    try {
        pid = child.get();
    } catch (...) {
        ::close(report[0]);
        ::close(report[1]);
        throw;
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::runtime_error("cannot start " + start.program + ": " + std::strerror(error));
    }
    return pid;
}

}  // namespace krprax::test
