#include "collector/web/WebView.hpp"

#include "collector/store/RequestLog.hpp"
#include "collector/json/configRecordJson.hpp"
#include "collector/json/eventRecordJson.hpp"
#include "collector/server/makeResponse.hpp"
#include "collector/web/webPage.hpp"

#include <boost/beast/http/field.hpp>

#include <string_view>
#include <utility>

namespace krprax::collector {
namespace {

namespace http = boost::beast::http;

std::string_view pathOf(const HttpRequest& request) {
    std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
}

Reply respond(HttpResponse response) {
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    Reply reply;
    reply.response = std::move(response);
    return reply;
}

}  // namespace

WebView::WebView(RequestLog& log) : log_(log) {}

std::optional<Reply> WebView::handle(const HttpRequest& request) {
    std::string_view path = pathOf(request);
    bool get = request.method() == http::verb::get;
    if (get && path == "/")
        return pageReply(request);
    if (get && path == "/view/stream")
        return streamReply(request);
    if (get && path == "/events.jsonl")
        return jsonLinesReply(request);
    if (request.method() == http::verb::post && path == "/view/clear")
        return clearReply(request);
    return std::nullopt;
}

void WebView::addEvent(const ReceivedEvent& event) {
    addRecord([&](std::uint64_t id) { return eventRecordJson(id, event); });
}

void WebView::addConfigRequest(const ReceivedRequest& request, const Reply& reply) {
    addRecord([&](std::uint64_t id) { return configRecordJson(id, request, reply); });
}

void WebView::addRecord(const std::function<std::string(std::uint64_t id)>& toJson) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(toJson(nextId_++));
    stream_.publish(EventStream::frame("record", records_.back()));
}

void WebView::clear() {
    log_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    stream_.publish(EventStream::frame("reset", ""));
}

Reply WebView::pageReply(const HttpRequest& request) const {
    HttpResponse response = makeResponse(request, 200, std::string(webPage()), "text/html; charset=utf-8");
    // The page loads nothing from anywhere and talks only to the collector.
    response.set("Content-Security-Policy",
                 "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                 "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'");
    return respond(std::move(response));
}

Reply WebView::streamReply(const HttpRequest& request) {
    HttpResponse response = makeResponse(request, 200, std::string(), "text/event-stream");
    // The stream's body ends with the connection, so it has no length.
    response.erase(http::field::content_length);
    response.keep_alive(false);
    Reply reply = respond(std::move(response));
    reply.kind = Reply::Kind::Stream;
    reply.openStream = [this](EventStream::Sink sink) -> std::shared_ptr<const void> {
        // Snapshot and subscription under one lock: no record is missed or sent twice.
        std::lock_guard<std::mutex> lock(mutex_);
        sink(EventStream::frame("reset", ""));
        for (const auto& record : records_)
            sink(EventStream::frame("record", record));
        return stream_.subscribe(std::move(sink));
    };
    return reply;
}

Reply WebView::jsonLinesReply(const HttpRequest& request) const {
    std::string lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& record : records_)
            lines += record + '\n';
    }
    HttpResponse response = makeResponse(request, 200, std::move(lines), "application/x-ndjson");
    response.set(http::field::content_disposition, "attachment; filename=\"events.jsonl\"");
    return respond(std::move(response));
}

Reply WebView::clearReply(const HttpRequest& request) {
    auto marker = request.find("x-krprax-view");
    if (marker == request.end() || marker->value() != "clear")
        return respond(makeResponse(request, 403, "clearing needs the header x-krprax-view: clear\n"));
    clear();
    return respond(makeResponse(request, 200, "cleared\n"));
}

}  // namespace krprax::collector
