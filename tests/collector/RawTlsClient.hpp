// SPDX-License-Identifier: MIT
// A TLS connection to the collector that sends the bytes it is given as they are: for
// requests no HTTP client would write (framing a proxy might read otherwise, methods and
// bodies left unfinished).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace krprax::collector::test {

class RawTlsClient {
public:
    // Connects to 127.0.0.1:port and completes the handshake, trusting the CA given as PEM.
    RawTlsClient(unsigned short port, const std::string& caPem);

    void send(std::string_view bytes);
    // Everything the collector sends until it closes the connection or the deadline passes.
    std::string readUntilClosed(std::chrono::milliseconds deadline);
    // Whether the collector closed the connection (known after readUntilClosed).
    bool closedByPeer() const { return closed_; }

private:
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    bool closed_ = false;
};

// A whole request of `method` on `target`, with these header lines (each ending "\r\n")
// and body.
std::string rawRequest(std::string_view method, std::string_view target, std::string_view headerLines = {},
                       std::string_view body = {});

}  // namespace krprax::collector::test
