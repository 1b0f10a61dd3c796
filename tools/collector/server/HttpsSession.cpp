// SPDX-License-Identifier: MIT
#include "collector/server/HttpsSession.hpp"

#include "collector/server/HttpsServer.hpp"
#include "collector/server/framingRefusal.hpp"
#include "collector/server/makeResponse.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <exception>
#include <sstream>
#include <utility>

namespace krprax::collector {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// 8 MiB, or 8388608 bytes. It serves twice: as the parser's limit, and as the share of the budget
// a chunked body takes, since that states no length beforehand.
constexpr std::uint64_t maxBodyBytes = HttpsServer::maxBodyBytes;
const char* const tooLarge = "request body larger than the collector accepts";
constexpr auto handshakeTimeout = std::chrono::seconds(10);
constexpr auto idleTimeout = HttpsServer::idleTimeout;
// Set anew before each write, so it bounds one response, part or frame, not the whole life of a
// pulled body or a stream.
constexpr auto writeTimeout = std::chrono::seconds(30);
// A stream reader that falls this far behind is cut off; a browser reconnects, and the
// stream catches it up from the store (or has it read its newest page again). One frame
// is always taken, however large, so a reader's backlog holds at most this plus one.
constexpr std::size_t maxQueuedFrameBytes = std::size_t{16} * 1024 * 1024;

// Runs `work` on the session's strand, from any thread, unless the server or the session
// is gone first. What waits in the mailbox holds the session weakly and no executor.
void onStrandOf(const std::weak_ptr<HttpsSession>& weak, Mailbox& mailbox, std::function<void(HttpsSession&)> work)
{
    // Two hops: the mailbox runs the outer function, which looks whether the session still lives,
    // then the session's executor runs `work` with a strong reference. The session may be closed
    // between the two, so `work` has to check closed_ itself.
    mailbox.post([weak, work = std::move(work)]() mutable {
        if (auto self = weak.lock())
            boost::asio::post(self->executor(), [self, work = std::move(work)] { work(*self); });
    });
}

}  // namespace

// The socket comes with the strand the server accepted it on. timer_ takes its executor from
// stream_, so timer handlers and socket handlers run one at a time and share the members without a
// lock; stream_ must be initialised before timer_.
HttpsSession::HttpsSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, RequestHandler& handler,
                           std::shared_ptr<Mailbox> mailbox, std::shared_ptr<BodyBudget> bodyBudget,
                           std::chrono::milliseconds requestTimeout)
    : stream_(beast::tcp_stream(std::move(socket)), tls), handler_(handler), mailbox_(std::move(mailbox)),
      timer_(stream_.get_executor()), bodyBudget_(std::move(bodyBudget)), requestTimeout_(requestTimeout)
{
}

HttpsSession::~HttpsSession()
{
    // Covers a session destroyed without close(). After close() or a finished read the count is 0,
    // so nothing is given back twice.
    bodyBudget_->giveBack(bodyBytesTaken_);
}

// Needs a shared_ptr to own the session already, as shared_from_this() does. From here on the
// handler of each pending operation holds the session; where none is pending, waiting_ does.
void HttpsSession::start()
{
    beast::get_lowest_layer(stream_).expires_after(handshakeTimeout);
    stream_.async_handshake(boost::asio::ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code error) {
                                if (error || self->closed_)
                                    return self->close();
                                self->readRequest();
                            });
}

// May be called more than once: operations still pending end with an error once the socket closes,
// and their handlers call it again. A handler that finds closed_ set must start nothing new.
void HttpsSession::close()
{
    closed_ = true;
    state_ = State::Claimed;  // nothing to free: never the oldest idle one again
    bodyBudget_->giveBack(std::exchange(bodyBytesTaken_, 0));
    // waiting_ may be the last reference to this session. Cleared in place, it would destroy the
    // object while the lines below still use it.
    auto self = std::move(waiting_);  // kept to the end of this call
    streamSubscription_.reset();
    // Wakes a held or delayed reply, whose handler sees closed_ and lets go of its reference.
    timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
}

void HttpsSession::recheckHold()
{
    // Cancelling ends the wait in hold(), whose handler then asks holdWhile again. Without the
    // check, a reply waiting out its delay would be sent early, as that wait ignores its error
    // code.
    if (holding_)
        timer_.cancel();
}

// Called on the server's strand while the session runs on its own, hence the atomic exchange.
// Either this or the Idle to Busy step in onHeader() wins, not both. A connection counts as idle
// until its header is read whole, so one that has sent half a header can still be claimed.
bool HttpsSession::claimIdle()
{
    State idle = State::Idle;
    return state_.compare_exchange_strong(idle, State::Claimed);
}

void HttpsSession::readRequest()
{
    State busy = State::Busy;
    state_.compare_exchange_strong(busy, State::Idle);  // a claimed one stays claimed
    // While the store's queue is full, the request waits in the client (backpressure).
    waiting_ = shared_from_this();
    // With no room, no operation is pending and waiting_ alone keeps the session alive. The
    // callback holds it weakly and starts this method over on the strand, so mayRead() is asked
    // again instead of room being assumed.
    const bool room = handler_.mayRead([weak = weak_from_this(), mailbox = mailbox_] {
        onStrandOf(weak, *mailbox, [](HttpsSession& self) {
            if (!self.closed_ && self.waiting_)
                self.readRequest();
        });
    });
    if (!room)
        return;
    waiting_.reset();
    // Bytes read beyond the last request are the start of the next one, so its time-out begins
    // now, without an idle wait.
    if (buffer_.size() > 0)
        return readHeader();
    beast::get_lowest_layer(stream_).expires_after(idleTimeout);
    constexpr std::size_t firstRead = 4096;
    // The first bytes are read apart from the header so that two limits apply: 120 s for a quiet
    // connection, then requestTimeout_ once something has arrived. A single header read would have
    // to use one limit for both.
    stream_.async_read_some(buffer_.prepare(firstRead),
                            [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                                if (error || self->closed_)
                                    return self->close();
                                self->buffer_.commit(bytes);
                                self->readHeader();
                            });
}

void HttpsSession::readHeader()
{
    // A parser serves one message, so each request gets a new one.
    parser_.emplace();
    parser_->body_limit(maxBodyBytes);
    // Not renewed in onHeader(), so this one deadline covers header and body together; a client
    // sending a byte now and then cannot stretch it.
    beast::get_lowest_layer(stream_).expires_after(requestTimeout_);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
}

void HttpsSession::onHeader(beast::error_code error)
{
    if (closed_)
        return;
    // Comes before the plain error check, because a refusal gets an answer while other errors just
    // close the connection.
    if (auto refusal = framingRefusal(*parser_, error))
        return refuseUnread(refusal->first, refusal->second);
    if (error == http::error::body_limit)
        return refuseUnread(413, tooLarge);
    if (error)
        return close();
    // A request whose header is read is no longer idle; one claimed meanwhile is closed
    // unread, as it is about to be.
    State idle = State::Idle;
    if (!state_.compare_exchange_strong(idle, State::Busy))
        return close();
    // The whole length a body may take, taken before any of it is read: a chunked one may
    // grow to the limit.
    const std::size_t bodyBytes = parser_->content_length() ? static_cast<std::size_t>(*parser_->content_length())
                                  : parser_->chunked()      ? static_cast<std::size_t>(maxBodyBytes)
                                                            : 0;
    // A Content-Length of 1000 takes 1000 bytes and a chunked body 8388608, an eighth of the 64
    // MiB budget; a request with neither takes 0.
    if (!bodyBudget_->take(bodyBytes)) {
        HttpRequest header = parser_->release();
        // The body is still unread. On a reused connection its bytes would be parsed as the next
        // request's header, so the header is marked before the response is built from it.
        header.keep_alive(false);
        reply_ = Reply{};
        reply_.response = makeResponse(header, 503,
                                       "the collector is reading as many request bodies as it holds;"
                                       " try again shortly\n");
        reply_.response.set(http::field::retry_after, "1");
        return carryOut();
    }
    // Noted only once the budget has granted it, so that what is given back later equals what was
    // taken.
    bodyBytesTaken_ = bodyBytes;
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

// Answers a request whose body was not read to its end, from onHeader() or onRead(). The handler
// may choose the reply; if it throws, a plain response with the status and reason is sent.
void HttpsSession::refuseUnread(int status, const std::string& reason)
{
    HttpRequest header = parser_->release();
    header.keep_alive(false);
    try {
        reply_ = handler_.refusedUnread(header, status, reason);
    } catch (const std::exception&) {
        // Recording is the handler's business; the client gets its answer regardless.
        reply_ = Reply{};
        reply_.response = makeResponse(header, status, reason + "\n");
    }
    carryOut();
}

void HttpsSession::onRead(beast::error_code error)
{
    if (closed_)
        return;
    // A chunked body shows its excess only while it is read, so the limit is met here as well as
    // in onHeader().
    if (error == http::error::body_limit)
        return refuseUnread(413, tooLarge);
    if (error)
        return close();
    HttpRequest request = parser_->release();
    // Handed on: the store's queue bounds it from here.
    bodyBudget_->giveBack(std::exchange(bodyBytesTaken_, 0));
    try {
        // `request` ends with this function, so nothing that reply_ keeps for later may point into
        // it.
        reply_ = handler_.handle(request);
    } catch (const std::exception& e) {
        reply_ = Reply{};
        reply_.response = makeResponse(request, 500, std::string("collector failure: ") + e.what() + "\n");
    }
    carryOut();
}

// Starts whatever reply_ asks for. await() comes back here with the reply it was waiting for, so a
// Later reply may turn into a reply of another kind.
void HttpsSession::carryOut()
{
    switch (reply_.kind) {
    case Reply::Kind::Close: return close();
    case Reply::Kind::Hold: holding_ = true; return hold();
    case Reply::Kind::CloseMidResponse: return sendPart();
    case Reply::Kind::Stream: return openStream();
    case Reply::Kind::Pull: {
        // The body is sent part by part and ends when the connection closes, so the connection
        // cannot be kept.
        reply_.response.keep_alive(false);
        std::ostringstream header;
        header << reply_.response.base();
        part_ = header.str();
        beast::get_lowest_layer(stream_).expires_after(writeTimeout);
        // async_write only refers to the bytes, which is why they are in the member part_: a local
        // string would be gone before the write ends.
        boost::asio::async_write(stream_, boost::asio::buffer(part_),
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error || self->closed_)
                                         return self->close();
                                     self->pullNextPart();
                                 });
        return;
    }
    case Reply::Kind::Later: return await();
    case Reply::Kind::Respond: break;
    }
    if (reply_.delay.count() <= 0)
        return send();
    timer_.expires_after(reply_.delay);
    // The error code can be ignored: while holding_ is false only close() cancels this wait, and
    // closed_ tells of that.
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
        if (!self->closed_)
            self->send();
    });
}

void HttpsSession::await()
{
    waiting_ = shared_from_this();
    auto later = std::move(reply_.later);
    // May be called from another thread, or even before later() returns: the work is posted to the
    // strand, so it runs after this method has ended.
    auto finish = [weak = weak_from_this(), mailbox = mailbox_](Reply reply) {
        onStrandOf(weak, *mailbox, [reply = std::move(reply)](HttpsSession& self) mutable {
            if (self.closed_)
                return;
            self.waiting_.reset();
            self.reply_ = std::move(reply);
            self.carryOut();
        });
    };
    try {
        later(std::move(finish));
    } catch (const std::exception& e) {
        waiting_.reset();
        // The client's request was local to the function that called the handler and is gone, so
        // the response is built from an empty one.
        HttpRequest request;
        reply_ = Reply{};
        reply_.response = makeResponse(request, 500, std::string("collector failure: ") + e.what() + "\n");
        send();
    }
}

void HttpsSession::hold()
{
    // This time is never reached; the wait ends only by a cancel, from recheckHold() or close().
    // While holdWhile says true the wait is set again; a false or a missing holdWhile sends the
    // response.
    timer_.expires_at(boost::asio::steady_timer::time_point::max());
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
        if (self->closed_)
            return;
        if (self->reply_.holdWhile && self->reply_.holdWhile())
            return self->hold();
        self->holding_ = false;
        self->send();
    });
}

// Closes the loop of a kept connection: once written, readRequest() waits for the next request.
// reply_ must stay untouched until then, as the write refers to its response.
void HttpsSession::send()
{
    beast::get_lowest_layer(stream_).expires_after(writeTimeout);
    http::async_write(stream_, reply_.response, [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error || self->closed_ || !self->reply_.response.keep_alive())
            return self->close();
        self->readRequest();
    });
}

void HttpsSession::sendPart()
{
    std::ostringstream header;
    header << reply_.response.base();
    const std::string& body = reply_.response.body();
    // The header goes out whole, with half the body, rounded down: of 11 bytes, 5 are sent. The
    // connection then closes whether or not the write succeeded.
    part_ = header.str() + body.substr(0, body.size() / 2);
    beast::get_lowest_layer(stream_).expires_after(writeTimeout);
    boost::asio::async_write(stream_, boost::asio::buffer(part_),
                             [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void HttpsSession::openStream()
{
    watchStreamPeer();
    std::ostringstream header;
    header << reply_.response.base();
    // Queued before the subscription is made, so the header goes out ahead of every frame.
    queueFrame(std::make_shared<const std::string>(header.str()));
    // Frames may be published on any thread; they are written on the session's strand only.
    streamSubscription_ = reply_.openStream([weak = weak_from_this(), mailbox = mailbox_](Reply::Frame frame) {
        onStrandOf(weak, *mailbox, [frame = std::move(frame)](HttpsSession& self) { self.queueFrame(frame); });
    });
}

// Asks for one part at a time, the next only after the last is written, so a slow client slows the
// source and no parts pile up here.
void HttpsSession::pullNextPart()
{
    waiting_ = shared_from_this();
    auto take = [weak = weak_from_this(), mailbox = mailbox_](std::optional<std::string> part,
                                                              const std::exception_ptr&) {
        onStrandOf(weak, *mailbox, [part = std::move(part)](HttpsSession& self) mutable {
            if (self.closed_)
                return;
            self.waiting_.reset();
            self.writePart(std::move(part));
        });
    };
    try {
        reply_.nextPart(take);
    } catch (const std::exception&) {
        // The header is sent: a body cut short is all that is left to tell the client.
        close();
    }
}

void HttpsSession::writePart(std::optional<std::string> part)
{
    // Only a missing part ends the body; an empty string is still a part, and the next one is
    // asked for after it.
    if (!part)
        return close();
    part_ = std::move(*part);
    beast::get_lowest_layer(stream_).expires_after(writeTimeout);
    boost::asio::async_write(stream_, boost::asio::buffer(part_),
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (error || self->closed_)
                                     return self->close();
                                 self->pullNextPart();
                             });
}

// A stream reader sends nothing more; this read keeps the session alive between frames
// and ends it as soon as the reader goes away. Set before any write, never to expire, it
// leaves the write time-out to each frame.
void HttpsSession::watchStreamPeer()
{
    beast::get_lowest_layer(stream_).expires_never();
    // What arrives is not committed to the buffer, so it is dropped and the same space is used
    // again.
    stream_.async_read_some(buffer_.prepare(512), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error || self->closed_)
            return self->close();
        self->watchStreamPeer();
    });
}

void HttpsSession::queueFrame(Reply::Frame frame)
{
    if (closed_)
        return;
    // With 15 MiB queued, a 2 MiB frame makes 17, over the 16 allowed, and the reader is cut off;
    // a 20 MiB frame on an empty queue is taken. The frame being written still counts, as it
    // leaves the queue only when its write is done.
    if (!frames_.empty() && queuedFrameBytes_ + frame->size() > maxQueuedFrameBytes) {
        if (reply_.dropped)
            reply_.dropped();
        return close();
    }
    queuedFrameBytes_ += frame->size();
    frames_.push_back(std::move(frame));
    writeNextFrame();
}

void HttpsSession::writeNextFrame()
{
    // One write at a time, as two at once on a stream would mix their bytes. A frame queued
    // meanwhile is picked up when the running write completes.
    if (writingFrame_)
        return;
    if (frames_.empty())
        return;
    writingFrame_ = true;
    beast::get_lowest_layer(stream_).expires_after(writeTimeout);
    boost::asio::async_write(stream_, boost::asio::buffer(*frames_.front()),
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 self->writingFrame_ = false;
                                 if (error || self->closed_)
                                     return self->close();
                                 // The frame stays at the front until here because the write
                                 // refers to its bytes; its size is taken off before the pop,
                                 // while it can still be read.
                                 self->queuedFrameBytes_ -= self->frames_.front()->size();
                                 self->frames_.pop_front();
                                 self->writeNextFrame();
                             });
}

}  // namespace krprax::collector
