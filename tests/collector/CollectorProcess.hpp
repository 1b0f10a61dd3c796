// SPDX-License-Identifier: MIT
// prax-collector running in the background: what it prints is read as it comes (so the
// program never waits for its reader), and it is stopped by a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krprax::collector::test {

class CollectorProcess {
public:
    // Starts PRAX_COLLECTOR_PATH with `arguments` (add --ca-out to talk to it).
    explicit CollectorProcess(const std::vector<std::string>& arguments);
    // Kills it should it still run.
    ~CollectorProcess();
    CollectorProcess(const CollectorProcess&) = delete;
    CollectorProcess& operator=(const CollectorProcess&) = delete;

    // Waits until stdout (stderr) holds `text`; false at the deadline or once the program ended.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds deadline);
    bool waitForError(const std::string& text, std::chrono::milliseconds deadline);
    // The base URL it printed once listening (waits for it; empty if it never came).
    std::string baseUrl();
    // Sends the signal and waits for the exit and for the last of its output (all of it in
    // out() and err() once this returns); the exit status, -1 if killed at the deadline.
    int stop(int signal, std::chrono::milliseconds deadline);

    std::string out();
    std::string err();
    pid_t pid() const { return pid_; }

private:
    void drain(int fd, std::string& into);
    bool waitFor(const std::string& stream, const std::string& text, std::chrono::milliseconds deadline);

    pid_t pid_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    int openStreams_ = 2;
    std::thread outReader_, errReader_;
};

}  // namespace krprax::collector::test
