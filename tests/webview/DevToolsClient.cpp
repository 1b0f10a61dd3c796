// SPDX-License-Identifier: MIT
#include "DevToolsClient.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <regex>
#include <sstream>
#include <stdexcept>

namespace krprax::webview::test {
namespace {

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

// Sends JSON commands to Chromium over one WebSocket and blocks until the matching answer arrives.
// The constructor splits the address, connects and does the handshake; after that, call() writes a
// request and reads messages until one carries the same id. Connecting, the handshake, writes and
// reads go through await(), which runs the shared io_context until the step's handler has been
// called or the timeout passes.
struct WebSocketAddress {
    std::string host, port, target;
};

WebSocketAddress parse(const std::string& url)
{
    static const std::regex form(R"(ws://([^:/]+):(\d+)(/.*))");
    std::smatch parts;
    if (!std::regex_match(url, parts, form))
        throw std::runtime_error("not a DevTools WebSocket address: " + url);
    return {parts[1], parts[2], parts[3]};
}

}  // namespace

DevToolsClient::DevToolsClient(const std::string& webSocketUrl, std::chrono::milliseconds timeout)
    : timeout_(timeout), socket_(io_)
{
    WebSocketAddress address = parse(webSocketUrl);
    auto endpoints = tcp::resolver(io_).resolve(address.host, address.port);
    await("connecting to DevTools",
          [&](auto done) { beast::get_lowest_layer(socket_).async_connect(endpoints, done); });
    // Chromium's DevTools endpoint takes messages far larger than Beast's default limit
    // (a screenshot is several hundred kilobytes).
    socket_.read_message_max(64 * 1024 * 1024);
    await("the DevTools WebSocket handshake",
          [&](auto done) { socket_.async_handshake(address.host + ":" + address.port, address.target, done); });
}

template <typename Start>
void DevToolsClient::await(const char* what, Start start)
{
    bool finished = false;
    beast::error_code result;
    // The handler writes to locals of this frame, so it must have run before await() returns or
    // throws. The ignored arguments take the endpoint or byte count that some operations pass.
    start([&](beast::error_code error, auto&&...) {
        finished = true;
        result = error;
    });
    // An io_context that ran out of work stays stopped, and would run nothing for the next step,
    // until it is restarted.
    io_.restart();
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    while (!finished && io_.run_one_until(deadline) > 0) {
    }
    if (!finished) {
        // Cancelling makes the pending handler run with an error now, while the locals it refers
        // to still exist.
        beast::get_lowest_layer(socket_).cancel();
        io_.restart();
        io_.run();
        throw std::runtime_error(std::string(what) + ": no answer from Chromium in time");
    }
    if (result)
        throw std::runtime_error(std::string(what) + ": " + result.message());
}

boost::property_tree::ptree DevToolsClient::call(const std::string& method, const std::string& paramsJson,
                                                 const std::string& sessionId)
{
    long id = nextId_++;
    // method and sessionId go in unescaped, so they must not need JSON escaping; paramsJson is
    // inserted as it is.
    std::string request = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + paramsJson +
                          (sessionId.empty() ? "" : ",\"sessionId\":\"" + sessionId + "\"") + "}";
    socket_.text(true);
    await(method.c_str(), [&](auto done) { socket_.async_write(boost::asio::buffer(request), done); });
    for (;;) {
        beast::flat_buffer buffer;
        await(method.c_str(), [&](auto done) { socket_.async_read(buffer, done); });
        std::istringstream text(beast::buffers_to_string(buffer.data()));
        boost::property_tree::ptree message;
        boost::property_tree::read_json(text, message);
        // Events carry no id and read as 0, which no request uses because ids start at 1.
        if (message.get<long>("id", 0) != id)
            continue;  // an event, or the answer to nothing we still wait for
        if (auto error = message.get_child_optional("error"))
            throw std::runtime_error(method + " failed: " + error->get<std::string>("message", "unknown error"));
        return message.get_child("result", {});
    }
}

}  // namespace krprax::webview::test
