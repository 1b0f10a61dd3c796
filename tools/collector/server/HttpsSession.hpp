// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/BodyBudget.hpp"
#include "collector/server/HttpTypes.hpp"
#include "collector/server/Mailbox.hpp"
#include "collector/server/Reply.hpp"
#include "collector/server/RequestHandler.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace krprax::collector {

// One accepted TLS connection: reads requests one after the other (keep-alive), hands each
// to the handler and carries out its reply. Runs entirely on its executor, a strand of the
// server's threads: every member below is called there (close() also once no thread runs
// the server's context), except executor() and claimIdle(), which any thread may call.
class HttpsSession : public std::enable_shared_from_this<HttpsSession> {
public:
    // `mailbox` brings the answers that come from other threads.
    // `bodyBudget` is what the bodies of every connection may hold together.
    HttpsSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, RequestHandler& handler,
                 std::shared_ptr<Mailbox> mailbox, std::shared_ptr<BodyBudget> bodyBudget,
                 std::chrono::milliseconds requestTimeout);
    ~HttpsSession();
    HttpsSession(const HttpsSession&) = delete;
    HttpsSession& operator=(const HttpsSession&) = delete;

    boost::asio::any_io_executor executor() { return stream_.get_executor(); }
    void start();
    // Ends the connection at once, whatever it is doing (also a held request).
    void close();
    // A held request asks its reply again whether it is still to be held.
    void recheckHold();
    // If it is idle (waiting for its handshake, for room in the queue or for a request's
    // header: closing it would cost no request already read), keeps it from reading a
    // request from now on, to be closed, and true.
    bool claimIdle();

private:
    void readRequest();
    // With the first bytes of a request in the buffer, reads its header and body within
    // the request time-out.
    void readHeader();
    void onHeader(boost::beast::error_code error);
    void onRead(boost::beast::error_code error);
    // Answers `status` without reading the body, and closes the connection.
    void refuseUnread(int status, const std::string& reason);
    void carryOut();
    void await();
    void send();
    void sendPart();
    void hold();
    void openStream();
    void watchStreamPeer();
    void queueFrame(Reply::Frame frame);
    void writeNextFrame();
    void pullNextPart();
    // An empty part (the end, or a failure) closes the connection.
    void writePart(std::optional<std::string> part);

    boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    RequestHandler& handler_;
    std::shared_ptr<Mailbox> mailbox_;
    // Itself, while it waits for another thread (room to read, a reply to come): nothing
    // else holds a session that has no operation pending. close() lets go.
    std::shared_ptr<HttpsSession> waiting_;
    boost::asio::steady_timer timer_;
    Reply reply_;
    std::string part_;
    std::shared_ptr<const void> streamSubscription_;
    std::deque<Reply::Frame> frames_;  // of a stream, waiting to be written; the front one is being written
    std::size_t queuedFrameBytes_ = 0;
    bool writingFrame_ = false;
    bool holding_ = false;
    bool closed_ = false;
    enum class State { Idle, Busy, Claimed };
    std::atomic<State> state_{State::Idle};
    std::shared_ptr<BodyBudget> bodyBudget_;
    std::size_t bodyBytesTaken_ = 0;  // of bodyBudget_, by the body being read
    // From a request's first byte to its last: a client that sends a header or a body a
    // byte at a time holds its connection no longer.
    std::chrono::milliseconds requestTimeout_;
};

}  // namespace krprax::collector
