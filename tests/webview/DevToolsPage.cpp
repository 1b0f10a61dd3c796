// SPDX-License-Identifier: MIT
#include "DevToolsPage.hpp"

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>

namespace krprax::webview::test {
namespace {

// A JSON string literal of the text.
std::string jsonString(const std::string& text)
{
    // dump() adds the surrounding quotes and escapes what is inside, so the result can be pasted
    // into a command's parameters.
    return nlohmann::json(text).dump();
}

std::string decodeBase64(const std::string& text)
{
    // Four characters decode to at most three bytes. "TWE=" gets a buffer of 6, the decoder
    // reports 3 bytes, one "=" is taken off, and the 2 bytes "Ma" remain.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        throw std::runtime_error("the screenshot is not base64");
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.size() >= 2 && text.compare(text.size() - 2, 2, "==") == 0 ? 2
                          : !text.empty() && text.back() == '='                           ? 1
                                                                                          : 0;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

}  // namespace

DevToolsPage::DevToolsPage(DevToolsClient& client, int width, int height) : client_(client)
{
    // A new tab must be attached to before it takes page commands. With flatten set, its messages
    // travel over the same socket and are told apart by sessionId_, which each later call passes.
    std::string targetId = client_.call("Target.createTarget", R"({"url":"about:blank"})").get<std::string>("targetId");
    sessionId_ = client_.call("Target.attachToTarget", "{\"targetId\":" + jsonString(targetId) + ",\"flatten\":true}")
                     .get<std::string>("sessionId");
    client_.call("Emulation.setDeviceMetricsOverride",
                 "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                     ",\"deviceScaleFactor\":1,\"mobile\":false}",
                 sessionId_);
}

void DevToolsPage::navigate(const std::string& url)
{
    auto result = client_.call("Page.navigate", "{\"url\":" + jsonString(url) + "}", sessionId_);
    // A failed load still comes back as a successful command, with the reason in errorText, so
    // call() does not throw for it.
    if (auto error = result.get_optional<std::string>("errorText"))
        throw std::runtime_error("navigating to " + url + " failed: " + *error);
}

std::string DevToolsPage::evaluate(const std::string& expression)
{
    auto result = client_.call(
        "Runtime.evaluate",
        "{\"expression\":" + jsonString(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}", sessionId_);
    // A script exception also arrives inside a successful answer. A thrown value that is not an
    // Error may have no description, hence the fallback to the general text.
    if (auto thrown = result.get_child_optional("exceptionDetails"))
        throw std::runtime_error("script failed: " + thrown->get<std::string>("exception.description",
                                                                              thrown->get<std::string>("text", "")));
    // The property tree keeps scalars as text, so 3 reads "3". An undefined result has no value
    // and gives an empty string, as does an object or array.
    return result.get<std::string>("result.value", "");
}

bool DevToolsPage::waitUntil(const std::string& expression, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Recomputed on each round, so a wait resumed after a navigation gets only the time that
        // is left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The promise tests at once, then on each mutation, and a last time when the timer fires.
        // An expression that throws counts as false, so it may name elements that do not exist
        // yet. A change that does not touch the DOM is noticed only at that last test.
        std::string waiter =
            "new Promise(resolve => {"
            "  const test = () => { try { return !!(" +
            expression +
            "); } catch (e) { return false; } };"
            "  if (test()) return resolve(true);"
            "  const observer = new MutationObserver(() => {"
            "    if (test()) { observer.disconnect(); clearTimeout(timer); resolve(true); } });"
            "  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });"
            "  const timer = setTimeout(() => { observer.disconnect(); resolve(test()); }, " +
            std::to_string(std::max<long>(left.count(), 0)) +
            ");"
            "})";
        try {
            return evaluate(waiter) == "true";
        } catch (const std::runtime_error&) {
            // A navigation replaced the document under the waiting script: wait in the new one.
            if (std::chrono::steady_clock::now() >= deadline)
                throw;
        }
    }
}

void DevToolsPage::screenshot(const std::string& pngPath)
{
    auto result =
        client_.call("Page.captureScreenshot", R"({"format":"png","captureBeyondViewport":true})", sessionId_);
    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    out << decodeBase64(result.get<std::string>("data"));
    // Flushing here brings out a failed open or write, which the stream's destructor would
    // swallow.
    if (!out.flush())
        throw std::runtime_error("cannot write " + pngPath);
}

}  // namespace krprax::webview::test
