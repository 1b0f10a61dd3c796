// SPDX-License-Identifier: MIT
#include "ChromiumBrowser.hpp"

#include "support/startChild.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace krprax::webview::test {
namespace {

bool isExecutable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

std::string findChromium()
{
    if (const char* configured = std::getenv("KRPRAX_CHROMIUM"); configured && *configured) {
        if (!isExecutable(configured))
            throw std::runtime_error(std::string("KRPRAX_CHROMIUM names ") + configured +
                                     ", which is not an executable");
        return configured;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && isExecutable(folder + "/chromium"))
            return folder + "/chromium";
    throw std::runtime_error("Chromium is not installed: the web view's browser tests need it. Install it with "
                             "`apt-get install -y chromium` (scripts/install-deps.sh does) or set KRPRAX_CHROMIUM "
                             "to a Chromium executable.");
}

std::string makeProfileDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "krprax-chromium-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a Chromium profile folder: " + std::string(std::strerror(errno)));
    return pattern;
}

}  // namespace

ChromiumBrowser::ChromiumBrowser(const std::vector<std::string>& extraArguments, std::chrono::milliseconds startTimeout)
    : profileDir_(makeProfileDir())
{
    std::string executable;
    try {
        executable = findChromium();
    } catch (...) {
        std::filesystem::remove_all(profileDir_);
        throw;
    }
    std::vector<std::string> arguments{"--headless",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--disable-quic",
                                       "--user-data-dir=" + profileDir_,
                                       "--remote-debugging-port=0"};
    // Chromium refuses to run as root with its sandbox on; elsewhere the sandbox stays.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    arguments.push_back("about:blank");
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    try {
        // Its own process group, so that stopping it also stops its helper processes.
        pid_ = krprax::test::startChild({executable, arguments, std::nullopt, {{pipeFds[1], STDERR_FILENO}}, {}, true});
    } catch (...) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[1]);
    stderrFd_ = pipeFds[0];
    try {
        readUntilListening(startTimeout);
    } catch (...) {
        stop();
        throw;
    }
    // Chromium keeps writing to stderr; a full pipe would block it.
    drainer_ = std::thread([this] { drainOutput(); });
}

ChromiumBrowser::~ChromiumBrowser()
{
    stop();
}

std::string ChromiumBrowser::output() const
{
    std::lock_guard<std::mutex> lock(outputMutex_);
    return output_;
}

void ChromiumBrowser::readUntilListening(std::chrono::milliseconds timeout)
{
    const std::string marker = "DevTools listening on ";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(outputMutex_);
            std::size_t at = output_.find(marker);
            std::size_t end = at == std::string::npos ? at : output_.find('\n', at);
            if (end != std::string::npos) {
                devToolsUrl_ = output_.substr(at + marker.size(), end - at - marker.size());
                if (!devToolsUrl_.empty() && devToolsUrl_.back() == '\r')
                    devToolsUrl_.pop_back();
                return;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("Chromium did not report its DevTools address in time; it wrote:\n" + output());
        pollfd readable{stderrFd_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t count = ::read(stderrFd_, buffer, sizeof buffer);
        if (count <= 0)
            throw std::runtime_error("Chromium ended before it reported its DevTools address; it wrote:\n" + output());
        std::lock_guard<std::mutex> lock(outputMutex_);
        output_.append(buffer, static_cast<std::size_t>(count));
    }
}

void ChromiumBrowser::drainOutput()
{
    char buffer[4096];
    for (ssize_t count; (count = ::read(stderrFd_, buffer, sizeof buffer)) > 0;) {
        std::lock_guard<std::mutex> lock(outputMutex_);
        // Kept short: only the start matters for a failure message.
        if (output_.size() < 64 * 1024)
            output_.append(buffer, static_cast<std::size_t>(count));
    }
}

void ChromiumBrowser::stop()
{
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            // Waiting for a process to end has no event to wait on here; poll gently.
            ::poll(nullptr, 0, 20);
        }
        pid_ = -1;
    }
    if (drainer_.joinable())
        drainer_.join();  // the pipe closes once every process of the group has ended
    if (stderrFd_ >= 0)
        ::close(stderrFd_);
    stderrFd_ = -1;
    std::error_code ignored;
    std::filesystem::remove_all(profileDir_, ignored);
}

}  // namespace krprax::webview::test
