// SPDX-License-Identifier: MIT
#include "support/ConnectProxy.hpp"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <memory>
#include <sstream>
#include <utility>

namespace krprax::test {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// One client connection: reads the request, then answers as the mode says or relays.
// Lives as long as a pending handler holds it; everything runs on the proxy's thread.
class ConnectProxy::Tunnel : public std::enable_shared_from_this<Tunnel> {
public:
    // The upstream socket and the resolver take their executor from client_, not from the
    // moved-from parameter, so client_ must stay declared before them. Sharing one executor keeps
    // every handler on the proxy's thread, which is why a tunnel needs no lock.
    Tunnel(ConnectProxy& proxy, tcp::socket client)
        : proxy_(proxy), client_(std::move(client)), upstream_(client_.get_executor()),
          resolver_(client_.get_executor())
    {
    }

    // Needs a tunnel already owned by a shared_ptr, or shared_from_this throws.
    void start()
    {
        // In CloseAfterConnect mode the request line is enough: the connection closes with no
        // answer, and the request is not recorded.
        const bool requestLineOnly = proxy_.mode_ == Mode::CloseAfterConnect;
        asio::async_read_until(client_, request_, requestLineOnly ? "\r\n" : "\r\n\r\n",
                               [self = shared_from_this(), requestLineOnly](error_code error, std::size_t length) {
                                   if (error || requestLineOnly) {
                                       self->close();
                                   } else {
                                       self->onRequest(length);
                                   }
                               });
    }

private:
    void onRequest(std::size_t headerLength)
    {
        const auto begin = asio::buffers_begin(request_.data());
        // Copied before the consume below, which invalidates the iterators. The read may have gone
        // past the blank line, and headerLength marks where the header ends.
        const std::string head(begin, begin + static_cast<std::ptrdiff_t>(headerLength));
        request_.consume(headerLength);  // what follows already belongs to the tunnel

        // "CONNECT example.com:443 HTTP/1.1" gives the method CONNECT and the target
        // example.com:443. With no target the request does not count as a CONNECT.
        std::istringstream requestLine(head.substr(0, head.find("\r\n")));
        std::string method;
        std::string target;
        requestLine >> method >> target;
        const bool isConnect = method == "CONNECT" && !target.empty();
        if (isConnect) {
            // Recorded before any answer is chosen, so a CONNECT that ends in 407, 400 or 502 is
            // listed too.
            proxy_.recordConnect(target, head);
        }
        // Checked ahead of the method, so in this mode other requests get 407 as well, not 405.
        if (proxy_.mode_ == Mode::Answer407) {
            answerAndClose("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                           "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (!isConnect) {
            answerAndClose("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // The last colon, because an IPv6 address has its own: "[::1]:443" splits into "[::1]" and
        // "443", and the brackets then come off to leave "::1" for the resolver.
        const auto colon = target.rfind(':');
        if (colon == std::string::npos) {
            answerAndClose("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string host = target.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        resolver_.async_resolve(host, target.substr(colon + 1),
                                [self = shared_from_this()](error_code error, tcp::resolver::results_type results) {
                                    if (error) {
                                        self->answerBadGateway();
                                        return;
                                    }
                                    // Tries the resolved endpoints in turn, so an error here means
                                    // that none of them accepted.
                                    asio::async_connect(self->upstream_, results,
                                                        [self](error_code connectError, const tcp::endpoint&) {
                                                            if (connectError) {
                                                                self->answerBadGateway();
                                                            } else {
                                                                self->confirmTunnel();
                                                            }
                                                        });
                                });
    }

    void answerBadGateway()
    {
        answerAndClose("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    void answerAndClose(std::string answer)
    {
        // Kept in a member because async_write does not copy the bytes, which must outlive this
        // call.
        answer_ = std::move(answer);
        asio::async_write(client_, asio::buffer(answer_),
                          [self = shared_from_this()](error_code, std::size_t) { self->close(); });
    }

    void confirmTunnel()
    {
        answer_ = "HTTP/1.1 200 Connection Established\r\n\r\n";
        asio::async_write(client_, asio::buffer(answer_), [self = shared_from_this()](error_code error, std::size_t) {
            if (error) {
                self->close();
            } else if (self->request_.size() > 0) {
                // Bytes the client sent right behind its header are still in request_. They go
                // upstream before relaying starts, since pump reads only from the sockets and
                // later data would otherwise overtake them.
                asio::async_write(self->upstream_, self->request_, [self](error_code writeError, std::size_t) {
                    if (writeError) {
                        self->close();
                    } else {
                        self->relay();
                    }
                });
            } else {
                self->relay();
            }
        });
    }

    void relay()
    {
        // Both directions run at once, so each has a buffer of its own.
        pump(client_, upstream_, fromClient_);
        pump(upstream_, client_, fromUpstream_);
    }

    template <std::size_t Size>
    void pump(tcp::socket& from, tcp::socket& to, std::array<char, Size>& buffer)
    {
        // The captured references point into this tunnel, which self keeps alive. The next read
        // starts only after the write has finished, so the buffer is never overwritten while in
        // use and a slow receiver holds its sender back.
        from.async_read_some(asio::buffer(buffer),
                             [self = shared_from_this(), &from, &to, &buffer](error_code error, std::size_t length) {
                                 if (error) {
                                     // End of stream arrives as an error too, so when one side
                                     // finishes, both directions end.
                                     self->close();
                                     return;
                                 }
                                 asio::async_write(to, asio::buffer(buffer.data(), length),
                                                   [self, &from, &to, &buffer](error_code writeError, std::size_t) {
                                                       if (writeError) {
                                                           self->close();
                                                       } else {
                                                           self->pump(from, to, buffer);
                                                       }
                                                   });
                             });
    }

    void close()
    {
        // Closing makes the other direction's pending operation fail, and its handler calls close
        // again. The error_code overloads keep such repeats from throwing.
        error_code ignored;
        client_.close(ignored);
        upstream_.close(ignored);
    }

    // Used only in start and onRequest, on the thread that the proxy's destructor joins.
    ConnectProxy& proxy_;
    tcp::socket client_;
    tcp::socket upstream_;
    tcp::resolver resolver_;
    asio::streambuf request_;
    std::string answer_;
    std::array<char, 16384> fromClient_{};
    std::array<char, 16384> fromUpstream_{};
};

// Port 0 lets the system pick a free one. The acceptor listens once constructed, so clients may
// connect as soon as the constructor returns.
ConnectProxy::ConnectProxy(Mode mode)
    : mode_(mode), acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
{
    port_ = acceptor_.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when no work is pending.
    acceptNext();
    thread_ = std::thread([this] { io_.run(); });
}

ConnectProxy::~ConnectProxy()
{
    // Makes run() return without waiting for open tunnels, so the join cannot hang on an idle
    // connection.
    io_.stop();
    thread_.join();
}

void ConnectProxy::acceptNext()
{
    acceptor_.async_accept([this](error_code error, tcp::socket client) {
        if (error) {
            return;  // the acceptor is closed: the proxy is stopping
        }
        // Counted before the mode is looked at, so refused connections are included.
        countAccepted();
        // The TCP connection is already established here, so the client sees it close rather than
        // fail to connect.
        if (mode_ == Mode::RefuseConnections) {
            error_code ignored;
            client.close(ignored);
        } else {
            std::make_shared<Tunnel>(*this, std::move(client))->start();
        }
        // Each async_accept takes one connection, so the next is requested here, which also keeps
        // run() from running out of work.
        acceptNext();
    });
}

void ConnectProxy::countAccepted()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++accepted_;
}

void ConnectProxy::recordConnect(const std::string& target, const std::string& head)
{
    {
        // Both lists grow under one lock, so the same index in each means the same request.
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(target);
        heads_.push_back(head);
    }
    changed_.notify_all();
}

std::vector<std::string> ConnectProxy::connectTargets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made while the lock is held, so the caller's list does not change as more
    // requests arrive.
    return targets_;
}

std::vector<std::string> ConnectProxy::connectRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

std::size_t ConnectProxy::acceptedConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool ConnectProxy::waitForConnects(std::size_t count, std::chrono::milliseconds timeout) const
{
    // The count runs from construction: after one earlier CONNECT, waiting for the next takes a
    // count of 2. Returns true at once if it is already reached, false on timeout. Modes that
    // close without reading a full header record nothing, so there only acceptedConnections moves.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return targets_.size() >= count; });
}

}  // namespace krprax::test
