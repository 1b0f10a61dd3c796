// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/BodyBudget.hpp"
#include "collector/server/CertificateAuthority.hpp"
#include "collector/server/Mailbox.hpp"
#include "collector/server/RequestHandler.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace krprax::collector {

class HttpsSession;

// An HTTPS/1.1 server on a few threads of its own (serverThreads), which run one context: a
// connection's work runs on its strand, so on one thread at a time, and what the server
// keeps of all connections (the acceptor, the list of sessions, the accept pause) on the
// server's strand. Listening once constructed, stopped (the threads joined, then every
// connection closed, held ones too) when destroyed.
//
// What any local client may make it hold is bounded: at most maxConnections connections
// (past it the oldest idle one is closed for the new one, and with none idle the new one
// is refused); request bodies of at most maxBodyBytesInFlight together (a body past it is
// answered 503 before it is read); a whole request, header and body, read within
// requestTimeout of its first byte. Where the process is out of descriptors, the oldest idle connection is closed
// for the new one; with none idle, accepting pauses for acceptPause instead of failing
// again at once.
class HttpsServer {
public:
    static constexpr std::size_t maxConnections = 1024;
    static constexpr std::size_t maxBodyBytesInFlight = std::size_t{64} * 1024 * 1024;
    static constexpr std::size_t maxBodyBytes = std::size_t{8} * 1024 * 1024;  // of one request
    static constexpr std::chrono::seconds requestTimeout{30};
    // Long enough that a client reusing its connection between a test's steps never races
    // the server closing it; short enough that dead clients do not pile up.
    static constexpr std::chrono::seconds idleTimeout{120};
    static constexpr std::chrono::milliseconds acceptPause{100};
    // TLS, parsing and loopback writes cost each request tens of microseconds: one thread
    // was the collector's limit at 64 clients. At most this many, and no more than cores.
    static constexpr unsigned maxThreads = 4;

    // `requestTimeout` shorter than the default is for tests that meet it; `threads` 0
    // takes up to maxThreads, no more than the cores.
    HttpsServer(const std::string& host, unsigned short port, const CertificateAuthority& identity,
                RequestHandler& handler, std::chrono::milliseconds requestTimeout = HttpsServer::requestTimeout,
                unsigned threads = 0);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    unsigned short port() const { return port_; }
    // Lets every held request ask again whether it is still to be held.
    void recheckHeld();

private:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    void run();
    void accept();
    void onAccepted(boost::asio::ip::tcp::socket socket);
    // Closes the connection accepted first of those idle, on its strand, and then runs
    // `then` on the server's; false if none is idle.
    bool closeOldestIdle(std::function<void()> then = {});

    std::unique_ptr<boost::asio::io_context> io_;
    boost::asio::ssl::context tls_;
    Strand strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    RequestHandler& handler_;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<BodyBudget> bodyBudget_;
    boost::asio::steady_timer acceptPauseTimer_;
    std::chrono::milliseconds requestTimeout_;
    std::vector<std::weak_ptr<HttpsSession>> sessions_;  // on strand_ only, oldest first
    unsigned short port_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace krprax::collector
