// SPDX-License-Identifier: MIT
// The kit's own process only lists, starts, waits and tells: it never calls the platform.
// Each behaviour's process is started with posix_spawn (no fork of a process whose platform
// may already run threads) in a process group of its own, its output going to an unlinked
// file; SIGCHLD stays blocked here and is waited for with a time-out, so the next deadline is
// kept even while no behaviour ends. A behaviour past its limit is killed with its group.
#include "runEachBehaviourAlone.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace krprax::conformance {
namespace {

using Clock = std::chrono::steady_clock;

// "SettingsStore", "ReadErrorWithCode8" -> "settings store", "read error with code 8"
std::string inWords(const std::string& camelCase)
{
    std::string words;
    for (const char c : camelCase) {
        if (c == '/' || c == '_') {
            words += ' ';
        } else if (std::isupper(static_cast<unsigned char>(c)) != 0) {
            if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
            words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 && !words.empty() &&
                   std::isalpha(static_cast<unsigned char>(words.back())) != 0) {
            words += ' ';
            words += c;
        } else {
            words += c;
        }
    }
    return words;
}

// "Suite.Name" -> "suite: name" in words.
std::string behaviourInWords(const std::string& fullName)
{
    const auto dot = fullName.find('.');
    return inWords(fullName.substr(0, dot)) + ": " + inWords(fullName.substr(dot + 1));
}

long environmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

std::string thisProgram()
{
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        throw std::runtime_error("the kit cannot find its own program: " + std::string(std::strerror(errno)));
    }
    return std::string(path.data(), static_cast<std::size_t>(length));
}

// An unlinked file a behaviour's process writes its output to.
int outputFile()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/krprax-kit-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        throw std::runtime_error("the kit cannot make a file for a behaviour's output: " +
                                 std::string(std::strerror(errno)));
    }
    ::unlink(pattern.c_str());
    return descriptor;
}

std::string readWhole(int descriptor)
{
    std::string text;
    char buffer[8192];
    ::lseek(descriptor, 0, SEEK_SET);
    for (;;) {
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(length));
    }
}

// This program with the given arguments and extra environment, in a process group of its
// own, its output (both streams) into `output`.
pid_t start(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment, int output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    for (const std::string& variable : extraEnvironment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("the kit cannot start " + program + ": " + std::strerror(error));
    }
    return pid;
}

// The process's status once it ended, or killed with its group at the deadline (`killed`
// set). SIGCHLD is blocked, so its arrival is waited for with a time-out.
int waitWithin(pid_t pid, Clock::time_point deadline, bool& killed)
{
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    killed = false;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (ended == pid) {
            return status;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            killed = true;
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        ::sigtimedwait(&childEnded, nullptr, &timeout);
    }
}

// The full names of the checks the arguments select, as GoogleTest lists them.
std::vector<std::string> selectedBehaviours(const std::string& program, std::vector<std::string> arguments,
                                            std::chrono::seconds timeLimit)
{
    arguments.emplace_back("--gtest_list_tests");
    const int output = outputFile();
    bool killed = false;
    const int status = waitWithin(start(program, arguments, {}, output), Clock::now() + timeLimit, killed);
    const std::string listing = readWhole(output);
    ::close(output);
    if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(std::string(killed ? "timed out" : "failed") + " listing its behaviours:\n" + listing);
    }
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    std::string suite;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        std::string name = line.substr(0, line.find_first_of(" #", line.find_first_not_of(' ')));
        if (line.front() != ' ') {
            suite = name;  // "Suite."
        } else {
            names.push_back(suite + name.substr(name.find_first_not_of(' ')));
        }
    }
    return names;
}

enum class Outcome { Held, Skipped, Broken, TimedOut, Crashed, EndedEarly };

struct Behaviour {
    std::string name;
    pid_t pid = 0;
    int output = -1;
    Clock::time_point deadline;
    bool killed = false;
    Outcome outcome = Outcome::Held;
    int status = 0;
    std::string text;
};

Outcome outcomeOf(const Behaviour& behaviour)
{
    if (behaviour.killed) {
        return Outcome::TimedOut;
    }
    if (WIFSIGNALED(behaviour.status)) {
        return Outcome::Crashed;
    }
    if (behaviour.text.find("[  SKIPPED ] " + behaviour.name) != std::string::npos) {
        return Outcome::Skipped;
    }
    if (WEXITSTATUS(behaviour.status) == 0) {
        // Held only when the check itself said so: a platform that ends the process early
        // must not pass for one that held.
        return behaviour.text.find("[       OK ] " + behaviour.name) != std::string::npos ? Outcome::Held
                                                                                          : Outcome::EndedEarly;
    }
    return behaviour.text.find("[  FAILED  ] " + behaviour.name) != std::string::npos ? Outcome::Broken
                                                                                      : Outcome::EndedEarly;
}

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Held: return "held";
    case Outcome::Skipped: return "skipped";
    case Outcome::Broken: return "broken";
    case Outcome::TimedOut: return "timed out";
    case Outcome::Crashed: return "crashed";
    case Outcome::EndedEarly: return "ended early";
    }
    return "broken";
}

// What the behaviour's process said about the failure: the lines of its check, or for a
// process that did not end its check the last lines it wrote.
std::string failureText(const Behaviour& behaviour)
{
    std::vector<std::string> lines;
    std::istringstream text(behaviour.text);
    std::string line;
    bool inCheck = false;
    while (std::getline(text, line)) {
        if (line.rfind("[ RUN      ]", 0) == 0) {
            inCheck = true;
        } else if (line.rfind("[  FAILED  ]", 0) == 0 || line.rfind("[       OK ]", 0) == 0) {
            inCheck = false;
        } else if (inCheck || behaviour.outcome != Outcome::Broken) {
            lines.push_back(line);
        }
    }
    constexpr std::size_t shown = 20;
    std::string failure;
    for (std::size_t i = lines.size() > shown ? lines.size() - shown : 0; i < lines.size(); ++i) {
        failure += "    " + lines[i] + "\n";
    }
    return failure;
}

std::string howItBroke(const Behaviour& behaviour, long timeLimitSeconds)
{
    switch (behaviour.outcome) {
    case Outcome::TimedOut: return " (timed out after " + std::to_string(timeLimitSeconds) + " s)";
    case Outcome::Crashed: {
        const char* name = ::strsignal(WTERMSIG(behaviour.status));
        return std::string(" (crashed: ") + (name != nullptr ? name : "signal") + ")";
    }
    case Outcome::EndedEarly:
        return " (the process ended with status " + std::to_string(WEXITSTATUS(behaviour.status)) +
               " before the check did)";
    default: return "";
    }
}

}  // namespace

int runEachBehaviourAlone(const std::vector<std::string>& arguments)
{
    const long timeLimitSeconds = environmentNumber("KRPRAX_CONFORMANCE_TIME_LIMIT", 30);
    const long jobs = environmentNumber("KRPRAX_CONFORMANCE_JOBS",
                                        std::max(1L, static_cast<long>(std::thread::hardware_concurrency())));
    const std::string program = thisProgram();

    // Blocked before the first start, so no end of a behaviour is missed between a look and a wait.
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, nullptr);

    // The kit reads the check's own end ("[       OK ] Suite.Name") from its process's output.
    std::vector<std::string> behaviourArguments = arguments;
    behaviourArguments.insert(behaviourArguments.end(), {"--gtest_brief=0", "--gtest_color=no"});
    const std::string kit = std::string(kitVariable) + "=" + std::to_string(::getpid());
    std::vector<Behaviour> behaviours;
    try {
        for (std::string& name : selectedBehaviours(program, arguments, std::chrono::seconds(timeLimitSeconds))) {
            behaviours.emplace_back().name = std::move(name);
        }
    } catch (const std::exception& error) {
        // A platform that breaks the program before any check (at load, at exit) breaks them all.
        std::printf("behaviour broken: the kit's program itself: %s\nconformance: 0 of 1 behaviours hold\n",
                    error.what());
        std::fflush(stdout);
        return 1;
    }
    std::size_t next = 0;
    std::size_t running = 0;
    while (next < behaviours.size() || running > 0) {
        while (next < behaviours.size() && running < static_cast<std::size_t>(jobs)) {
            Behaviour& behaviour = behaviours[next++];
            behaviour.output = outputFile();
            behaviour.pid = start(program, behaviourArguments,
                                  {std::string(behaviourVariable) + "=" + behaviour.name, kit}, behaviour.output);
            behaviour.deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
            ++running;
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            for (Behaviour& behaviour : behaviours) {
                if (behaviour.pid == ended) {
                    behaviour.status = status;
                    behaviour.text = readWhole(behaviour.output);
                    ::close(behaviour.output);
                    behaviour.pid = 0;
                    behaviour.outcome = outcomeOf(behaviour);
                    --running;
                }
            }
            continue;
        }
        const auto now = Clock::now();
        auto nextDeadline = now + std::chrono::seconds(timeLimitSeconds);
        for (Behaviour& behaviour : behaviours) {
            if (behaviour.pid == 0 || behaviour.killed) {
                continue;
            }
            if (behaviour.deadline <= now) {
                ::kill(-behaviour.pid, SIGKILL);
                behaviour.killed = true;
            } else {
                nextDeadline = std::min(nextDeadline, behaviour.deadline);
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(nextDeadline - now);
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        ::sigtimedwait(&childEnded, nullptr, &timeout);
    }

    std::ofstream outcomes;
    if (const char* path = std::getenv("KRPRAX_CONFORMANCE_OUTCOMES"); path != nullptr && *path != '\0') {
        outcomes.open(path);
    }
    int checked = 0;
    int held = 0;
    for (const Behaviour& behaviour : behaviours) {
        outcomes << behaviour.name << '\t' << outcomeName(behaviour.outcome) << '\n';
        if (behaviour.outcome == Outcome::Skipped) {
            continue;
        }
        ++checked;
        if (behaviour.outcome == Outcome::Held) {
            ++held;
            continue;
        }
        std::printf("%sbehaviour broken: %s%s\n", failureText(behaviour).c_str(),
                    behaviourInWords(behaviour.name).c_str(), howItBroke(behaviour, timeLimitSeconds).c_str());
    }
    std::printf("conformance: %d of %d behaviours hold\n", held, checked);
    std::fflush(stdout);
    return held == checked ? 0 : 1;
}

}  // namespace krprax::conformance
