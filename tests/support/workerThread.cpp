// SPDX-License-Identifier: MIT
#include "support/workerThread.hpp"

#include "actor/startWorkerThread.hpp"

#include <sys/syscall.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace krprax::test {

namespace {

// Reads the state of this process's threads from the kernel's text files under /proc/self/task and
// turns it into answers a test can wait for. The worker is the thread whose comm line equals
// prax::workerThreadName, and pollUntil repeats a check until it holds or time runs out. A file
// that cannot be opened reads as empty, so a thread that has just ended counts as unnamed, not
// blocked and never switched.
std::string taskFile(pid_t thread, const char* name)
{
    return "/proc/self/task/" + std::to_string(thread) + "/" + name;
}

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

template <class Condition>
bool pollUntil(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so even a zero time-out gets one check.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

std::optional<pid_t> workerThreadId()
{
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range, and so no worker,
    // instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const auto thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (firstLine(taskFile(thread, "comm")) == prax::workerThreadName) {
            return thread;
        }
    }
    return std::nullopt;
}

std::uint64_t contextSwitches(pid_t thread)
{
    std::ifstream status(taskFile(thread, "status"));
    std::uint64_t total = 0;
    for (std::string line; std::getline(status, line);) {
        // Matches both the voluntary and the nonvoluntary line: counts of 12 and 3 add up to 15.
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

bool blockedWithoutTimeOut(pid_t thread)
{
    // "number arg1 arg2 arg3 arg4 ...": futex's fourth argument is its time-out.
    std::istringstream fields(firstLine(taskFile(thread, "syscall")));
    long number = -1;
    std::string address;
    std::string operation;
    std::string value;
    std::string timeOut;
    // For a thread that is on the CPU the file says "running"; reading the number then fails,
    // timeOut stays empty and the answer is false.
    fields >> number >> address >> operation >> value >> timeOut;
    return number == SYS_futex && timeOut == "0x0";
}

bool waitUntilBlockedWithoutTimeOut(pid_t thread, std::chrono::milliseconds timeout)
{
    return pollUntil([thread] { return blockedWithoutTimeOut(thread); }, timeout);
}

bool waitUntilWorkerEnded(std::chrono::milliseconds timeout)
{
    return pollUntil([] { return !workerThreadId(); }, timeout);
}

}  // namespace krprax::test
