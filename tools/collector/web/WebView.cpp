// SPDX-License-Identifier: MIT
#include "collector/web/WebView.hpp"

#include "collector/json/recordJson.hpp"
#include "collector/json/reportJson.hpp"
#include "collector/server/makeReceivedRequest.hpp"
#include "collector/server/makeResponse.hpp"
#include "collector/store/RequestLog.hpp"
#include "collector/web/webPage.hpp"

#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

namespace krprax::collector {
namespace {

namespace http = boost::beast::http;
using Parameters = std::map<std::string, std::string>;

std::string_view pathOf(const HttpRequest& request)
{
    std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
}

Reply respond(HttpResponse response)
{
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    Reply reply;
    reply.response = std::move(response);
    return reply;
}

Reply jsonReply(const HttpRequest& request, const nlohmann::json& json)
{
    return respond(makeResponse(request, 200, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                "application/json"));
}

// A parameter that is missing or not a whole non-negative number gives the fallback.
std::int64_t numberOf(const Parameters& parameters, const std::string& name, std::int64_t fallback)
{
    auto found = parameters.find(name);
    if (found == parameters.end())
        return fallback;
    std::int64_t value = 0;
    const std::string& text = found->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : fallback;
}

std::optional<std::string> textOf(const Parameters& parameters, const std::string& name)
{
    auto found = parameters.find(name);
    return found == parameters.end() ? std::nullopt : std::optional<std::string>(found->second);
}

RecordFilter filterOf(const Parameters& parameters)
{
    RecordFilter filter;
    if (auto kind = textOf(parameters, "kind"))
        filter.kind = kindNamed(*kind);
    filter.eventKey = textOf(parameters, "eventKey");
    filter.sessionKey = textOf(parameters, "sessionKey");
    return filter;
}

}  // namespace

WebView::WebView(RequestLog& log) : log_(log)
{
    log_.onRecord([this](const Record& record) { publish(record); });
}

std::optional<Reply> WebView::handle(const HttpRequest& request)
{
    std::string_view path = pathOf(request);
    if (request.method() == http::verb::post && path == "/view/clear")
        return clearReply(request);
    if (request.method() != http::verb::get)
        return std::nullopt;
    if (path == "/")
        return pageReply(request);
    if (path == "/view/records")
        return recordsReply(request);
    if (path == "/view/facets")
        return facetsReply(request);
    if (path == "/view/report")
        return reportReply(request);
    if (path == "/view/stream")
        return streamReply(request);
    if (path == "/events.jsonl")
        return jsonLinesReply(request);
    return std::nullopt;
}

void WebView::publish(const Record& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.publish(EventStream::frame("record", recordLine(record)));
}

void WebView::clear()
{
    log_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.publish(EventStream::frame("reset", ""));
}

Reply WebView::pageReply(const HttpRequest& request) const
{
    HttpResponse response = makeResponse(request, 200, std::string(webPage()), "text/html; charset=utf-8");
    // The page loads nothing from anywhere and talks only to the collector.
    response.set("Content-Security-Policy",
                 "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                 "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'");
    return respond(std::move(response));
}

Reply WebView::recordsReply(const HttpRequest& request) const
{
    Parameters parameters = makeReceivedRequest(request).query;
    std::int64_t before = numberOf(parameters, "before", std::numeric_limits<std::int64_t>::max());
    auto limit = static_cast<std::size_t>(
        std::clamp<std::int64_t>(numberOf(parameters, "limit", defaultPageSize), 1, maxPageSize));
    const CollectorStore& store = log_.store();
    // Read before the page, so a record stored meanwhile reaches the page by its stream.
    std::int64_t latest = store.latestId();
    // One more than asked tells whether there is an earlier page.
    std::vector<Record> records = store.page(filterOf(parameters), std::min(before, latest + 1), limit + 1);
    bool more = records.size() > limit;
    records.resize(std::min(records.size(), limit));
    nlohmann::json json = {{"records", nlohmann::json::array()}, {"more", more}, {"latest", latest}};
    for (const auto& record : records)
        json["records"].push_back(recordJson(record));
    return jsonReply(request, json);
}

Reply WebView::facetsReply(const HttpRequest& request) const
{
    const CollectorStore& store = log_.store();
    return jsonReply(request, {{"eventKeys", store.eventKeys()}, {"sessions", store.sessionKeys(sessionFilterLimit)}});
}

Reply WebView::reportReply(const HttpRequest& request) const
{
    return jsonReply(request, reportJson(log_.store().report(reportRows, reportRows)));
}

Reply WebView::streamReply(const HttpRequest& request)
{
    std::int64_t after = numberOf(makeReceivedRequest(request).query, "after", 0);
    HttpResponse response = makeResponse(request, 200, std::string(), "text/event-stream");
    // The stream's body ends with the connection, so it has no length.
    response.erase(http::field::content_length);
    response.keep_alive(false);
    Reply reply = respond(std::move(response));
    reply.kind = Reply::Kind::Stream;
    reply.openStream = [this, after](EventStream::Sink sink) -> std::shared_ptr<const void> {
        // What was stored since the page was read, then the subscription, under the lock
        // that publishing takes: nothing is missed; a record sent twice the page drops by id.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Record> missed = log_.store().after(after, maxCatchUp + 1);
        if (missed.size() > maxCatchUp) {
            sink(EventStream::frame("reset", ""));
        } else {
            for (const auto& record : missed)
                sink(EventStream::frame("record", recordLine(record)));
        }
        return stream_.subscribe(std::move(sink));
    };
    return reply;
}

Reply WebView::jsonLinesReply(const HttpRequest& request) const
{
    std::string lines;
    log_.store().forEach({}, [&](const Record& record) { lines += recordLine(record) + '\n'; });
    HttpResponse response = makeResponse(request, 200, std::move(lines), "application/x-ndjson");
    response.set(http::field::content_disposition, "attachment; filename=\"events.jsonl\"");
    return respond(std::move(response));
}

Reply WebView::clearReply(const HttpRequest& request)
{
    auto marker = request.find("x-krprax-view");
    if (marker == request.end() || marker->value() != "clear")
        return respond(makeResponse(request, 403, "clearing needs the header x-krprax-view: clear\n"));
    clear();
    return respond(makeResponse(request, 200, "cleared\n"));
}

}  // namespace krprax::collector
