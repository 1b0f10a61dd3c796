// SPDX-License-Identifier: MIT
#include "RawTlsClient.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <functional>

namespace krprax::collector::test {

namespace asio = boost::asio;

RawTlsClient::RawTlsClient(unsigned short port, const std::string& caPem)
    : tls_(asio::ssl::context::tls_client), stream_(io_, tls_)
{
    tls_.add_certificate_authority(asio::buffer(caPem));
    stream_.set_verify_mode(asio::ssl::verify_peer);
    stream_.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    stream_.handshake(asio::ssl::stream_base::client);
}

void RawTlsClient::send(std::string_view bytes)
{
    asio::write(stream_, asio::buffer(bytes.data(), bytes.size()));
}

std::string RawTlsClient::readUntilClosed(std::chrono::milliseconds deadline)
{
    std::string received;
    std::array<char, 16384> chunk{};
    std::function<void()> readMore = [&] {
        stream_.async_read_some(asio::buffer(chunk), [&](boost::system::error_code error, std::size_t count) {
            received.append(chunk.data(), count);
            if (error) {
                closed_ = error != asio::error::operation_aborted;
                return;
            }
            readMore();
        });
    };
    readMore();
    io_.restart();
    io_.run_for(deadline);
    if (!closed_) {
        // The read still pending is cancelled and ends with the context's next run.
        stream_.lowest_layer().cancel();
        io_.restart();
        io_.run();
    }
    return received;
}

std::string rawRequest(std::string_view method, std::string_view target, std::string_view headerLines,
                       std::string_view body)
{
    std::string request;
    request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    request.append(headerLines).append("\r\n").append(body);
    return request;
}

}  // namespace krprax::collector::test
