// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <string>

namespace krprax::webview::test {

// The Chromium DevTools protocol over its WebSocket: one command at a time, each with a
// deadline. Events the browser sends meanwhile are passed over.
class DevToolsClient {
public:
    DevToolsClient(const std::string& webSocketUrl, std::chrono::milliseconds timeout);

    // The command's "result" object; throws with the browser's message when it answers
    // an error. paramsJson is a JSON object text; sessionId addresses an attached page.
    boost::property_tree::ptree call(const std::string& method, const std::string& paramsJson = "{}",
                                     const std::string& sessionId = {});

private:
    template <typename Start>
    void await(const char* what, Start start);

    std::chrono::milliseconds timeout_;
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    long nextId_ = 1;
};

}  // namespace krprax::webview::test
