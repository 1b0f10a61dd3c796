// SPDX-License-Identifier: MIT
#include "CollectorProcess.hpp"

#include "support/startChild.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>

namespace krprax::collector::test {

CollectorProcess::CollectorProcess(const std::vector<std::string>& arguments)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    try {
        pid_ = krprax::test::startChild({PRAX_COLLECTOR_PATH,
                                         arguments,
                                         std::nullopt,
                                         {{out[1], STDOUT_FILENO}, {err[1], STDERR_FILENO}},
                                         {},
                                         false});
    } catch (...) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        throw;
    }
    close(out[1]);
    close(err[1]);
    outReader_ = std::thread([this, fd = out[0]] { drain(fd, out_); });
    errReader_ = std::thread([this, fd = err[0]] { drain(fd, err_); });
}

CollectorProcess::~CollectorProcess()
{
    if (pid_ > 0)
        stop(SIGKILL, std::chrono::seconds(10));
    outReader_.join();
    errReader_.join();
}

void CollectorProcess::drain(int fd, std::string& into)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (got <= 0) {
            --openStreams_;
            changed_.notify_all();
            break;
        }
        into.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    close(fd);
}

bool CollectorProcess::waitFor(const std::string& stream, const std::string& text, std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, deadline, [&] { return stream.find(text) != std::string::npos || openStreams_ == 0; });
    return stream.find(text) != std::string::npos;
}

bool CollectorProcess::waitForOutput(const std::string& text, std::chrono::milliseconds deadline)
{
    return waitFor(out_, text, deadline);
}

bool CollectorProcess::waitForError(const std::string& text, std::chrono::milliseconds deadline)
{
    return waitFor(err_, text, deadline);
}

std::string CollectorProcess::baseUrl()
{
    const std::string marker = "prax-collector listening at ";
    if (!waitForOutput("\n  events:", std::chrono::seconds(30)))
        return {};
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t begin = out_.find(marker) + marker.size();
    return out_.substr(begin, out_.find('\n', begin) - begin);
}

int CollectorProcess::stop(int signal, std::chrono::milliseconds deadline)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, signal);
    auto exited = std::async(std::launch::async, [pid = pid_] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    });
    if (exited.wait_for(deadline) != std::future_status::ready)
        kill(pid_, SIGKILL);
    int status = exited.get();
    pid_ = -1;
    // What it wrote just before it ended may still be in the pipes: their ends come once the
    // readers have it all.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, deadline, [&] { return openStreams_ == 0; });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CollectorProcess::out()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string CollectorProcess::err()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

}  // namespace krprax::collector::test
