// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/CertificateAuthority.hpp"
#include "collector/server/Mailbox.hpp"
#include "collector/server/RequestHandler.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace krprax::collector {

class HttpsSession;

// An HTTPS/1.1 server on one thread of its own: listening once constructed, stopped (every
// connection closed, held ones too, and the thread joined) when destroyed.
class HttpsServer {
public:
    HttpsServer(const std::string& host, unsigned short port, const CertificateAuthority& identity,
                RequestHandler& handler);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    unsigned short port() const { return port_; }
    // Lets every held request ask again whether it is still to be held.
    void recheckHeld();

private:
    void run();
    void accept();
    void closeEverything();

    std::unique_ptr<boost::asio::io_context> io_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    RequestHandler& handler_;
    std::shared_ptr<Mailbox> mailbox_;
    std::vector<std::weak_ptr<HttpsSession>> sessions_;  // server thread only
    unsigned short port_ = 0;
    std::thread thread_;
};

}  // namespace krprax::collector
