// SPDX-License-Identifier: MIT
#include "collector/RequestRouter.hpp"

#include "collector/records/decodeEnvelope.hpp"
#include "collector/server/makeReceivedRequest.hpp"
#include "collector/server/makeResponse.hpp"

#include <boost/beast/http/field.hpp>

#include <utility>

namespace krprax::collector {
namespace {

// A 503's advice: by then a stuck store has usually had its batch committed or failed.
constexpr int retryAfterSeconds = 1;

}  // namespace

// Answers each request that the web view does not take, and logs it with the outcome the client
// will meet. handle() picks the endpoint and builds its normal answer, applyFault() bends that
// answer, and describeAnswer() copies the result into the record before the log gets it. Fault
// settings and the configuration answer are shared between the setters and the serving code, so
// mutex_ guards them. The log and the view are held by reference and must outlive the router.
RequestRouter::RequestRouter(RequestLog& log, WebView& view) : log_(log), view_(view) {}

void RequestRouter::setEventsFault(const FaultSetting& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    eventsFault_ = fault;
}

void RequestRouter::setConfigFault(const FaultSetting& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    configFault_ = fault;
}

void RequestRouter::setConfigResponse(int status, std::string body)
{
    // Status and body change under one lock, so answerConfig() cannot pair a new status with the
    // old body.
    std::lock_guard<std::mutex> lock(mutex_);
    configStatus_ = status;
    configBody_ = std::move(body);
}

bool RequestRouter::acceptConnection()
{
    // Counted before the fault check, so a refused connection is in the count too.
    log_.addConnection();
    std::lock_guard<std::mutex> lock(mutex_);
    // Which endpoint a connection is for is unknown before its request is read.
    return eventsFault_.fault != Fault::RefuseConnections && configFault_.fault != Fault::RefuseConnections;
}

bool RequestRouter::mayRead(std::function<void()> resume)
{
    return log_.hasRoom(std::move(resume));
}

RequestRouter::Endpoint RequestRouter::endpointOf(const HttpRequest& request)
{
    std::string_view target(request.target().data(), request.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    namespace http = boost::beast::http;
    // The services' own paths only: a host whose base path is wrong sees its posts fail.
    if (request.method() == http::verb::post && path == "/udc/service/v1/events")
        return Endpoint::Events;
    if (request.method() == http::verb::get && path == "/praxws/service/v1/kavlor/prax")
        return Endpoint::Config;
    return Endpoint::None;
}

FaultSetting RequestRouter::faultOf(Endpoint endpoint) const
{
    // Returns a copy taken under the lock, so the caller works on one consistent setting. mutex_
    // is not recursive: don't call this while holding it.
    std::lock_guard<std::mutex> lock(mutex_);
    switch (endpoint) {
    case Endpoint::Events: return eventsFault_;
    case Endpoint::Config: return configFault_;
    case Endpoint::None: break;
    }
    return {};
}

Reply RequestRouter::handle(const HttpRequest& request)
{
    // The viewer's own requests are not what the application sent: they are not recorded.
    if (auto viewReply = view_.handle(request))
        return std::move(*viewReply);
    Record record;
    record.request = makeReceivedRequest(request);
    view_.hideSecret(record.request);
    Reply reply;
    switch (Endpoint endpoint = endpointOf(request)) {
    case Endpoint::Events: reply = applyFault(endpoint, answerEvents(request, record), request); break;
    case Endpoint::Config:
        record.kind = Record::Kind::Config;
        reply = applyFault(endpoint, answerConfig(request), request);
        break;
    case Endpoint::None:
        record.reason = "no such resource";
        reply.response = makeResponse(request, 404, "no such resource: " + record.request.path + "\n");
        break;
    }
    describeAnswer(reply, record);
    return afterStoring(std::move(record), std::move(reply), request);
}

Reply RequestRouter::afterStoring(Record record, Reply reply, const HttpRequest& request)
{
    // Enough of the request to answer it 503 should the record not be stored (made only
    // then: most are stored).
    HttpRequest shape;
    shape.version(request.version());
    shape.keep_alive(request.keep_alive());
    shape.method(request.method() == boost::beast::http::verb::head ? request.method() : boost::beast::http::verb::get);
    Reply later;
    later.kind = Reply::Kind::Later;
    later.later = [this, record = std::move(record), reply = std::move(reply),
                   shape = std::move(shape)](Reply::Finish finish) mutable {
        log_.add(std::move(record), [reply = std::move(reply), shape = std::move(shape),
                                     finish = std::move(finish)](const std::string& failure) mutable {
            if (failure.empty())
                return finish(std::move(reply));
            // The same request, sent again later, may be stored.
            Reply refused;
            refused.response = makeResponse(shape, 503, "not stored: " + failure + "\n");
            refused.response.set(boost::beast::http::field::retry_after, std::to_string(retryAfterSeconds));
            finish(std::move(refused));
        });
    };
    return later;
}

Reply RequestRouter::refusedUnread(const HttpRequest& header, int status, const std::string& reason)
{
    Reply reply;
    reply.response = makeResponse(header, status, reason + "\n");
    reply.response.keep_alive(false);
    if (WebView::serves(header))
        return reply;  // the view's own requests are not recorded
    Record record;
    record.request = makeReceivedRequest(header);
    view_.hideSecret(record.request);
    record.status = status;
    record.reason = reason;
    return afterStoring(std::move(record), std::move(reply), header);
}

HttpResponse RequestRouter::answerEvents(const HttpRequest& request, Record& record)
{
    try {
        // Decoding runs before any fault is applied, so an event answered with a fault is still
        // recorded with its content. On failure the kind stays as constructed and the reason is
        // filled in instead.
        record.event = decodeEnvelope(request.body());
    } catch (const EnvelopeError& e) {
        record.reason = std::string("undecodable event envelope: ") + e.what();
        return makeResponse(request, 400, record.reason + "\n");
    }
    record.kind = Record::Kind::Event;
    return makeResponse(request, 200, std::string());
}

HttpResponse RequestRouter::answerConfig(const HttpRequest& request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return makeResponse(request, configStatus_, configBody_, "application/xml");
}

void RequestRouter::describeAnswer(const Reply& reply, Record& record)
{
    switch (reply.kind) {
    case Reply::Kind::Respond:
    case Reply::Kind::Stream:
    case Reply::Kind::Pull:
    case Reply::Kind::Later:  // the view's, which is not recorded
        record.status = static_cast<int>(reply.response.result_int());
        if (record.kind == Record::Kind::Config)
            record.document = reply.response.body();
        return;
    case Reply::Kind::Close: record.answer = "closed"; return;
    case Reply::Kind::Hold: record.answer = "held"; return;
    case Reply::Kind::CloseMidResponse: record.answer = "cut short"; return;
    }
}

Reply RequestRouter::applyFault(Endpoint endpoint, HttpResponse normal, const HttpRequest& request) const
{
    FaultSetting fault = faultOf(endpoint);
    Reply reply;
    reply.response = std::move(normal);
    switch (fault.fault) {
    case Fault::None: break;
    case Fault::RefuseConnections: reply.kind = Reply::Kind::Close; break;
    case Fault::Status:
        reply.response = makeResponse(request, fault.status, "fault status " + std::to_string(fault.status) + "\n");
        break;
    case Fault::Delay: reply.delay = fault.delay; break;
    case Fault::Hold:
        reply.kind = Reply::Kind::Hold;
        // Asks for the current setting at each call, so changing the fault to anything but Hold
        // ends the wait. It captures this, so the router must outlive every held reply.
        reply.holdWhile = [this, endpoint] { return faultOf(endpoint).fault == Fault::Hold; };
        break;
    case Fault::CloseMidResponse:
        reply.kind = Reply::Kind::CloseMidResponse;
        // The client must see a body cut short, so there has to be one.
        if (reply.response.body().size() < 2) {
            // Half of an empty or one-byte body is nothing. With 256 bytes the client is promised
            // 256 and gets 128; prepare_payload() renews the Content-Length, which would otherwise
            // still state the old size.
            reply.response.body().assign(256, 'x');
            reply.response.prepare_payload();
        }
        break;
    case Fault::Redirect301:
        reply.response = makeResponse(request, 301, "moved\n");
        // The new target keeps its ending: "/a/kavlor/prax" becomes "/moved/a/kavlor/prax", so a
        // client that follows with GET reaches the same endpoint and is redirected again while the
        // fault is set.
        reply.response.set(boost::beast::http::field::location, "/moved" + std::string(request.target()));
        break;
    }
    return reply;
}

}  // namespace krprax::collector
