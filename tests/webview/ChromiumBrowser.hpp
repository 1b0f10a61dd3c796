// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krprax::webview::test {

// A headless Chromium of its own: a fresh profile folder, DevTools on a free port, stopped
// (and its profile removed) when destroyed. Taken from KRPRAX_CHROMIUM, else `chromium` on
// PATH; throws with a clear message when there is none, so a missing browser fails the
// test instead of skipping it.
class ChromiumBrowser {
public:
    explicit ChromiumBrowser(const std::vector<std::string>& extraArguments,
                             std::chrono::milliseconds startTimeout = std::chrono::seconds(20));
    ~ChromiumBrowser();
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // ws://127.0.0.1:PORT/devtools/browser/ID, as the browser printed it.
    const std::string& devToolsUrl() const { return devToolsUrl_; }
    // What the browser wrote to stderr so far, for a failure message.
    std::string output() const;

private:
    void readUntilListening(std::chrono::milliseconds timeout);
    void drainOutput();
    void stop();

    std::string profileDir_;
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    std::string devToolsUrl_;
    mutable std::mutex outputMutex_;
    std::string output_;
    std::thread drainer_;
};

}  // namespace krprax::webview::test
