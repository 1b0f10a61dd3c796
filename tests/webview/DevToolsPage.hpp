// SPDX-License-Identifier: MIT
#pragma once

#include "DevToolsClient.hpp"

#include <chrono>
#include <string>

namespace krprax::webview::test {

// One browser tab, driven through DevTools: navigate, evaluate script in the page, wait
// for a condition on its DOM, take a screenshot.
class DevToolsPage {
public:
    DevToolsPage(DevToolsClient& client, int width, int height);

    void navigate(const std::string& url);
    // The value of a script expression, as text (a boolean reads "true" or "false").
    // Throws with the page's message when the script throws.
    std::string evaluate(const std::string& expression);
    // Waits until the expression is true, re-testing on every change of the DOM, at most
    // `timeout`; false when it never became true.
    bool waitUntil(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Writes a PNG of the whole page.
    void screenshot(const std::string& pngPath);

private:
    DevToolsClient& client_;
    std::string sessionId_;
};

}  // namespace krprax::webview::test
