// SPDX-License-Identifier: MIT
#include "collector/server/HttpsServer.hpp"

#include "collector/server/HttpsSession.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace krprax::collector {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Listens on one TCP endpoint and turns accepted connections into sessions over TLS 1.2 or later,
// driven by a single thread running an io_context. The constructor binds, queues the first accept
// and starts the thread last; the accept handler then queues the next accept. sessions_ holds weak
// pointers, as the sessions' own pending operations keep them alive. Other threads reach that list
// by posting to the io_context, and the destructor posts the shutdown and joins the thread before
// touching it.
asio::ssl::context makeTlsContext(const CertificateAuthority& identity)
{
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain(asio::buffer(identity.serverCertificatePem()));
    tls.use_private_key(asio::buffer(identity.serverKeyPem()), asio::ssl::context::pem);
    return tls;
}

tcp::endpoint resolve(asio::io_context& io, const std::string& host, unsigned short port)
{
    tcp::resolver resolver(io);
    boost::system::error_code error;
    const auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    if (error || results.empty()) {
        throw std::runtime_error("cannot resolve the address '" + host +
                                 "': " + (error ? error.message() : std::string("no address")));
    }
    // The first address wins when the host resolves to several, for example to both IPv6 and IPv4.
    return results->endpoint();
}

unsigned threadCount(unsigned asked)
{
    return asked > 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1U, HttpsServer::maxThreads);
}

}  // namespace

HttpsServer::HttpsServer(const std::string& host, unsigned short port, const CertificateAuthority& identity,
                         RequestHandler& handler, std::chrono::milliseconds requestTimeout, unsigned threads)
    : io_(std::make_unique<asio::io_context>(static_cast<int>(threadCount(threads)))), tls_(makeTlsContext(identity)),
      strand_(asio::make_strand(*io_)), acceptor_(strand_), handler_(handler),
      mailbox_(std::make_shared<Mailbox>(*io_)), bodyBudget_(std::make_shared<BodyBudget>(maxBodyBytesInFlight)),
      acceptPauseTimer_(strand_), requestTimeout_(requestTimeout)
{
    tcp::endpoint endpoint = resolve(*io_, host, port);
    // Named in the error, which Asio's own text ("bind: Address already in use") is not.
    boost::system::error_code error;
    if (acceptor_.open(endpoint.protocol(), error) || acceptor_.set_option(tcp::acceptor::reuse_address(true), error) ||
        acceptor_.bind(endpoint, error) || acceptor_.listen(asio::socket_base::max_listen_connections, error)) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + error.message());
    }
    port_ = acceptor_.local_endpoint().port();
    asio::post(strand_, [this] { accept(); });
    for (unsigned n = threadCount(threads); n > 0; --n)
        threads_.emplace_back([this] { run(); });
}

void HttpsServer::run()
{
    // What a handler throws ends that handler's work, never the server: the sessions it
    // leaves behind close on their time-outs.
    for (;;) {
        try {
            // Returns normally once stopped; after an exception it can be called again without a
            // restart.
            io_->run();
            return;
        } catch (const std::exception& e) {
            std::cerr << "collector: a connection's handler failed: " << e.what() << '\n';
        }
    }
}

HttpsServer::~HttpsServer()
{
    asio::post(strand_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptPauseTimer_.cancel();
        io_->stop();
    });
    for (auto& thread : threads_)
        thread.join();
    // No thread runs the context any more: what the strands guarded is this thread's now.
    for (const auto& weak : sessions_)
        if (auto session = weak.lock())
            session->close();
    mailbox_->close();
    // The context goes last, as it is declared first: after the timer and the acceptor that
    // use its services; destroying it destroys the handlers still queued, and with them the
    // sessions.
    sessions_.clear();
}

void HttpsServer::recheckHeld()
{
    asio::post(strand_, [this] {
        for (const auto& weak : sessions_)
            if (auto session = weak.lock())
                asio::post(session->executor(), [session] { session->recheckHold(); });
    });
}

void HttpsServer::accept()
{
    // Each connection on a strand of its own: its handlers run one at a time.
    acceptor_.async_accept(asio::make_strand(*io_), [this](boost::system::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (error == asio::error::no_descriptors || error.value() == ENFILE || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory) {
            // The connection stays queued in the kernel. An idle connection gives it its
            // descriptor; with none idle, taken again at once it would fail again at once, a
            // core spinning until a descriptor is free, so accepting waits a little.
            if (closeOldestIdle([this] { accept(); }))
                return;
            acceptPauseTimer_.expires_after(acceptPause);
            acceptPauseTimer_.async_wait([this](boost::system::error_code waited) {
                if (!waited)
                    accept();
            });
            return;
        }
        if (!error)
            onAccepted(std::move(socket));
        accept();
    });
}

void HttpsServer::onAccepted(tcp::socket socket)
{
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(), [](const auto& weak) { return weak.expired(); }),
                    sessions_.end());
    const bool accepted = handler_.acceptConnection();
    if (!accepted || (sessions_.size() >= maxConnections && !closeOldestIdle())) {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        return;
    }
    // An answer goes out in several writes (TLS records, a header before its body): with
    // Nagle's algorithm on, one behind another waited for the client's delayed ACK, 40 ms.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto session =
        std::make_shared<HttpsSession>(std::move(socket), tls_, handler_, mailbox_, bodyBudget_, requestTimeout_);
    sessions_.push_back(session);
    asio::post(session->executor(), [session] { session->start(); });
}

bool HttpsServer::closeOldestIdle(std::function<void()> then)
{
    for (auto weak = sessions_.begin(); weak != sessions_.end(); ++weak) {
        // Claimed, it reads no request more: its close, on its own strand, costs none.
        if (auto session = weak->lock(); session && session->claimIdle()) {
            sessions_.erase(weak);
            asio::post(session->executor(), [this, session, then = std::move(then)]() mutable {
                session->close();
                if (then)
                    asio::post(strand_, std::move(then));
            });
            return true;
        }
    }
    return false;
}

}  // namespace krprax::collector
