// SPDX-License-Identifier: MIT
// A real HTTP proxy on 127.0.0.1 for tests: answers CONNECT by opening the upstream
// connection and relaying both ways (any other request gets 405), and records every
// CONNECT target. Runs on its own thread from construction to destruction.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krprax::test {

class ConnectProxy {
public:
    enum class Mode {
        Normal,
        RefuseConnections,  // closes every connection right after accepting it
        Answer407,          // answers "407 Proxy Authentication Required", to a plain request too
        CloseAfterConnect,  // closes after reading the request line
    };

    explicit ConnectProxy(Mode mode = Mode::Normal);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    unsigned short port() const { return port_; }
    // "host:port" of every CONNECT request, in arrival order.
    std::vector<std::string> connectTargets() const;
    // Every CONNECT request as it arrived, request line and headers.
    std::vector<std::string> connectRequests() const;
    std::size_t acceptedConnections() const;
    // True once at least count CONNECT requests arrived; false at the timeout.
    bool waitForConnects(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    class Tunnel;

    void acceptNext();
    void countAccepted();
    void recordConnect(const std::string& target, const std::string& head);

    const Mode mode_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> targets_;
    std::vector<std::string> heads_;
    std::size_t accepted_ = 0;
    std::thread thread_;
};

}  // namespace krprax::test
