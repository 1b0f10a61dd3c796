// SPDX-License-Identifier: MIT
#include "collector/web/WebView.hpp"

#include "collector/json/recordJson.hpp"
#include "collector/json/reportJson.hpp"
#include "collector/records/parseTimestamp.hpp"
#include "collector/server/makeReceivedRequest.hpp"
#include "collector/server/makeResponse.hpp"
#include "collector/server/percentDecode.hpp"
#include "collector/store/RequestLog.hpp"
#include "collector/web/webPage.hpp"

#include <boost/beast/http/field.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace krprax::collector {
namespace {

namespace http = boost::beast::http;
// Answers the requests of the collector's web view: the page, its JSON data, a live stream, an
// export and the clearing of the store. handle checks path and token on the caller's thread and
// leaves the rest to route, which runs as a job of reads_; the stream's catch-up and the later
// parts of the export are posted there too, so these reads follow one another. New records come in
// through the log's callback and go out by stream_. mutex_ orders those frames against a reader
// that is just joining. hideSecret takes tokens out of a received request.
constexpr std::string_view secretMask = "********";
using Parameters = std::map<std::string, std::string>;

// The result points into the request's own target, so the request must outlive it. Without a
// question mark find gives npos and substr keeps the whole target; "/view/records?limit=5" gives
// "/view/records".
std::string_view pathOf(const HttpRequest& request)
{
    std::string_view target(request.target().data(), request.target().size());
    return target.substr(0, target.find('?'));
}

// The view's finished answers, errors among them, pass through here. no-store keeps stored records
// out of browser caches, and nosniff holds the browser to the declared content type, whatever text
// a record carries.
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
    // By default dump throws on text that is not valid UTF-8; with replace such bytes become
    // U+FFFD, so one odd key does not fail the whole answer.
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
    // from_chars stops at the first character it cannot use, so the end must be checked too: "12x"
    // parses as 12 but leaves the x, and gives the fallback. So do an empty text, "-3" and a
    // number too large for 64 bits.
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : fallback;
}

std::optional<std::string> textOf(const Parameters& parameters, const std::string& name)
{
    auto found = parameters.find(name);
    return found == parameters.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// A missing parameter passes on nullopt, but one that is present and empty, as in ?eventKey=,
// passes on an empty string. reportReply differs: it treats empty text as missing.
RecordFilter filterOf(const Parameters& parameters)
{
    RecordFilter filter;
    if (auto kind = textOf(parameters, "kind"))
        filter.kind = kindNamed(*kind);
    filter.eventKey = textOf(parameters, "eventKey");
    filter.sessionKey = textOf(parameters, "sessionKey");
    return filter;
}

bool isViewPath(std::string_view path)
{
    // A path shorter than six characters gives a shorter piece and does not match, so "/view" is
    // not the view's. An unknown "/view/x" is, and gets its 404 from route.
    return path == "/" || path == "/events.jsonl" || path.substr(0, 6) == "/view/";
}

// Every `token` parameter in a query, whoever's secret it is (a database may be shared).
std::string maskedTokens(std::string_view query)
{
    std::string masked;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing separator survives: in "a=1&" the second round
    // starts at 4, the size, finds an empty pair and adds the '&' back. An empty query takes one
    // round and stays empty.
    while (start <= query.size()) {
        std::size_t end = std::min(query.find('&', start), query.size());
        std::string_view pair = query.substr(start, end - start);
        std::size_t equals = std::min(pair.find('='), pair.size());
        if (start > 0)
            masked += '&';
        // The name is compared decoded but written back as it came, so "a=1&%74oken=x" becomes
        // "a=1&%74oken=********". A bare "token" without a value gets the mask as well.
        if (percentDecode(std::string(pair.substr(0, equals)), true) == "token")
            masked += std::string(pair.substr(0, equals)) + "=" + std::string(secretMask);
        else
            masked += pair;
        start = end + 1;
    }
    return masked;
}

void maskText(std::string& text, const std::string& secret)
{
    // The search goes on behind the inserted mask, never inside it; otherwise a secret made of
    // asterisks would be found again without end. The secret must not be empty, as an empty one is
    // found at every position.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + secretMask.size()))
        text.replace(at, secret.size(), secretMask);
}

}  // namespace

WebView::WebView(RequestLog& log, std::string secret) : log_(log), secret_(std::move(secret))
{
    // The callback keeps this, so the log must not report a record once the view is gone.
    log_.onRecord([this](const Record& record) { publish(record); });
}

bool WebView::authorised(const HttpRequest& request) const
{
    auto parameters = makeReceivedRequest(request).query;
    // The sizes are compared first because CRYPTO_memcmp reads secret_.size() bytes from both
    // sides. It takes the same time wherever the bytes differ, so the time of a refusal does not
    // tell how much of a guess was right.
    auto token = parameters.find("token");
    return token != parameters.end() && token->second.size() == secret_.size() &&
           CRYPTO_memcmp(token->second.data(), secret_.data(), secret_.size()) == 0;
}

// Goes by the path alone; token and method are looked at later, by handle and by route.
bool WebView::serves(const HttpRequest& request)
{
    return isViewPath(pathOf(request));
}

void WebView::hideSecret(ReceivedRequest& request) const
{
    // First by name, which masks a token parameter whatever its value; the maskText calls below
    // then go by value and find this view's own secret under any other name.
    if (auto question = request.target.find('?'); question != std::string::npos)
        request.target = request.target.substr(0, question + 1) + maskedTokens(request.target.substr(question + 1));
    if (auto token = request.query.find("token"); token != request.query.end())
        token->second = secretMask;
    // Where else it may stand: a Referer from the page, an escaped path.
    maskText(request.target, secret_);
    maskText(request.path, secret_);
    for (auto& [name, value] : request.query)
        maskText(value, secret_);
    for (auto& [name, value] : request.headers)
        maskText(value, secret_);
}

// An empty result means that the path is not the view's and the caller must answer it. Otherwise
// the reply is either a finished 403 or one of kind Later, whose finish is called from the reading
// thread.
std::optional<Reply> WebView::handle(const HttpRequest& request)
{
    std::string_view path = pathOf(request);
    if (!isViewPath(path))
        return std::nullopt;
    // Checked before route looks the path up, so without the token an unknown path under /view/
    // gets the same 403 as a real one.
    if (!authorised(request))
        return respond(makeResponse(request, 403,
                                    "the web view needs the address the collector printed at its start,"
                                    " with its token\n"));
    Reply later;
    later.kind = Reply::Kind::Later;
    // The request is captured by value because the job runs after handle has returned. The job
    // takes the path anew from its own copy, as the local path points into the caller's request.
    later.later = [this, request](Reply::Finish finish) {
        reads_.post([this, request, finish = std::move(finish)] {
            Reply reply;
            // A record the store cannot read, or a damaged page, fails this answer and no other.
            try {
                reply = route(request, pathOf(request));
            } catch (const std::exception& e) {
                reply = respond(makeResponse(request, 500, std::string("cannot read the records: ") + e.what() + "\n"));
            }
            // Stands outside the try, so a finish that throws is not called a second time with a
            // 500; ReadThread logs the exception.
            finish(std::move(reply));
        });
    };
    return later;
}

Reply WebView::route(const HttpRequest& request, std::string_view path)
{
    struct Resource {
        std::string_view path;
        http::verb method;
        Reply (*reply)(WebView& view, const HttpRequest& request);
    };
    // The lambdas capture nothing and so convert to plain function pointers. That lets one static
    // table serve every view, with the view passed in as an argument; capturing this would tie the
    // table to the first one.
    static const Resource resources[] = {
        {"/", http::verb::get, [](WebView& view, const HttpRequest& request) { return view.pageReply(request); }},
        {"/view/records", http::verb::get,
         [](WebView& view, const HttpRequest& request) { return view.recordsReply(request); }},
        {"/view/facets", http::verb::get,
         [](WebView& view, const HttpRequest& request) { return view.facetsReply(request); }},
        {"/view/report", http::verb::get,
         [](WebView& view, const HttpRequest& request) { return view.reportReply(request); }},
        {"/view/stream", http::verb::get,
         [](WebView& view, const HttpRequest& request) { return view.streamReply(request); }},
        {"/events.jsonl", http::verb::get,
         [](WebView& view, const HttpRequest& request) { return view.jsonLinesReply(request); }},
        {"/view/clearing", http::verb::get,
         [](WebView& view, const HttpRequest& request) { return view.clearingReply(request); }},
        {"/view/clear", http::verb::post,
         [](WebView& view, const HttpRequest& request) { return view.clearReply(request); }},
    };
    auto resource = std::find_if(std::begin(resources), std::end(resources),
                                 [&](const Resource& candidate) { return candidate.path == path; });
    if (resource == std::end(resources))
        return respond(makeResponse(request, 404, "the web view has no such resource\n"));
    // The method must match exactly, so a HEAD for a GET resource is refused too. HTTP requires a
    // 405 to list the permitted methods in Allow.
    if (request.method() != resource->method) {
        HttpResponse response = makeResponse(request, 405,
                                             "this resource of the web view answers only " +
                                                 std::string(http::to_string(resource->method)) + "\n");
        response.set(http::field::allow, http::to_string(resource->method));
        return respond(std::move(response));
    }
    return resource->reply(*this, request);
}

std::size_t WebView::droppedReaders() const
{
    std::lock_guard<std::mutex> lock(droppedMutex_);
    return droppedReaders_;
}

// The count is a running total, not the readers dropped during the wait: if it has already reached
// count, the call returns true at once. False means that the timeout passed first.
bool WebView::waitForDroppedReaders(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(droppedMutex_);
    return dropped_.wait_for(lock, timeout, [&] { return droppedReaders_ >= count; });
}

void WebView::publish(const Record& record)
{
    // catchUp holds this lock from its store read until it has subscribed, so no record is
    // published in between, where the new reader would get it neither way. The sinks run with the
    // lock held; one that called publish or clear would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.publish([&] { return EventStream::frame("record", recordLine(record)); });
}

void WebView::clear()
{
    // The store is emptied before the pages are told, so a page that reads again on the reset does
    // not find the old records. If this throws, no reset goes out and clearReply answers 500.
    log_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.publish([] { return EventStream::frame("reset", ""); });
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
    // limit=0 becomes 1 and a number too large becomes maxPageSize, while limit=abc or limit=-5 is
    // refused by numberOf and gives defaultPageSize.
    auto limit = static_cast<std::size_t>(
        std::clamp<std::int64_t>(numberOf(parameters, "limit", defaultPageSize), 1, maxPageSize));
    const CollectorStore& store = log_.store();
    // Read before the page, so a record stored meanwhile reaches the page by its stream.
    std::int64_t latest = store.latestId();
    // Written as it is read, one record in memory at a time; one more than asked (or past
    // the byte bound) tells whether there is an earlier page.
    std::string records;
    std::size_t taken = 0;
    bool more = false;
    // Without before, numberOf gave the largest integer, so the bound is latest + 1: with latest
    // at 120 it is 121, which lets record 120 in.
    store.page(filterOf(parameters), std::min(before, latest + 1), [&](const Record& record) {
        // With limit 2 and three matches, the third call sets more and stops; with just two there
        // is no third call and more stays false. The byte bound counts only after a first record,
        // so a single record larger than it is still delivered and paging can go on.
        if (taken == limit || (taken > 0 && records.size() >= maxAnswerBytes)) {
            more = true;
            return false;
        }
        records += (taken++ ? "," : "") + recordLine(record);
        return true;
    });
    // Joined by hand, as the records already are JSON text. A reader can pass latest as after to
    // /view/stream to get what was stored since.
    std::string body = "{\"records\":[" + records + "],\"more\":" + (more ? "true" : "false") +
                       ",\"latest\":" + std::to_string(latest) + "}";
    return respond(makeResponse(request, 200, std::move(body), "application/json"));
}

Reply WebView::facetsReply(const HttpRequest& request) const
{
    const CollectorStore& store = log_.store();
    return jsonReply(request, {{"eventKeys", store.eventKeys()}, {"sessions", store.sessionKeys(sessionFilterLimit)}});
}

Reply WebView::reportReply(const HttpRequest& request) const
{
    Parameters parameters = makeReceivedRequest(request).query;
    Report::Filter filter;
    // Each name is paired with the address of the filter field it fills. Empty text counts as not
    // given, so ?since=&until=x skips since and is refused because of until.
    for (auto [name, bound] : {std::pair{"since", &filter.since}, std::pair{"until", &filter.until}}) {
        auto text = textOf(parameters, name);
        if (!text || text->empty())
            continue;
        *bound = parseTimestamp(*text);
        if (!*bound)
            return respond(makeResponse(request, 400, std::string(name) + " must be a date or a date and time, UTC\n"));
    }
    // Empty text leaves the field unset instead of asking for events whose value is empty.
    for (auto [name, value] : {std::pair{"version", &filter.version}, std::pair{"installation", &filter.installation},
                               std::pair{"application", &filter.application}})
        if (auto text = textOf(parameters, name); text && !text->empty())
            *value = *text;
    return jsonReply(request, reportJson(log_.store().report(filter, reportRows, reportRows)));
}

Reply WebView::streamReply(const HttpRequest& request)
{
    // Without after the catch-up starts at 0, and so takes in all stored records, as far as its
    // bounds allow.
    std::int64_t after = numberOf(makeReceivedRequest(request).query, "after", 0);
    HttpResponse response = makeResponse(request, 200, std::string(), "text/event-stream");
    // The stream's body ends with the connection, so it has no length.
    response.erase(http::field::content_length);
    response.keep_alive(false);
    Reply reply = respond(std::move(response));
    reply.kind = Reply::Kind::Stream;
    reply.dropped = [this] {
        std::lock_guard<std::mutex> lock(droppedMutex_);
        ++droppedReaders_;
        dropped_.notify_all();
    };
    reply.openStream = [this, after](EventStream::Sink sink) -> std::shared_ptr<const void> {
        // The catch-up reads the store, so it runs on the view's thread; the stream lives
        // while the session keeps the handle, which then holds the subscription.
        struct Held {
            EventStream::Subscription subscription;
        };
        auto held = std::make_shared<Held>();
        // The job holds the handle only weakly: if the session has let go before the job's turn,
        // lock gives null and the store is not read. While catchUp runs, stream keeps the handle
        // alive, so a session that leaves meanwhile ends the subscription as soon as the job is
        // done. mutable is needed to move the sink out of the closure.
        reads_.post([this, after, weak = std::weak_ptr<Held>(held), sink = std::move(sink)]() mutable {
            auto stream = weak.lock();
            if (stream)
                stream->subscription = catchUp(after, std::move(sink));
        });
        return held;
    };
    return reply;
}

EventStream::Subscription WebView::catchUp(std::int64_t after, EventStream::Sink sink)
{
    // What was stored since the page was read, then the subscription, under the lock
    // that publishing takes: nothing is missed; a record sent twice the page drops by id.
    std::lock_guard<std::mutex> lock(mutex_);
    // The frames are gathered first and sent only once the read has ended, so that a reset or a
    // failure can take the place of them all.
    std::vector<EventStream::Frame> missed;
    std::size_t bytes = 0;
    bool tooMany = false;
    try {
        log_.store().between(after, std::numeric_limits<std::int64_t>::max(), [&](const Record& record) {
            missed.push_back(EventStream::frame("record", recordLine(record)));
            bytes += missed.back()->size();
            // Exactly maxCatchUp records still pass; one more, or too many bytes, stops the read
            // and turns the whole catch-up into a single reset, the frame clear sends too.
            tooMany = missed.size() > maxCatchUp || bytes > maxAnswerBytes;
            return !tooMany;
        });
        if (tooMany)
            missed.assign(1, EventStream::frame("reset", ""));
    } catch (const std::exception& e) {
        // The live records may still be readable: the page says what it missed and goes on.
        nlohmann::json reason = std::string("cannot read the records missed: ") + e.what();
        // A raw line break would end the frame's data line early; dumped as a JSON string, the
        // reason has its line breaks escaped and stays on one line.
        missed.assign(
            1, EventStream::frame("failure", reason.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    }
    for (auto& frame : missed)
        sink(std::move(frame));
    // Subscribed last and still under the lock, so live frames follow the missed ones in order.
    // After a reset or a failure the reader is subscribed all the same.
    return stream_.subscribe(std::move(sink));
}

Reply WebView::jsonLinesReply(const HttpRequest& request) const
{
    const CollectorStore& store = log_.store();
    // The records there are now, in parts of about maxAnswerBytes, read as they are sent.
    struct Progress {
        std::int64_t after = 0, last = 0;
    };
    // The last id is fixed now, so the export ends even if records keep arriving. The progress is
    // shared because nextPart is copied into the closures below, and each copy must go on where
    // the one before stopped.
    auto progress = std::make_shared<Progress>(Progress{0, store.latestId()});
    auto nextPart = [&store, progress]() -> std::optional<std::string> {
        std::string part;
        store.between(progress->after, progress->last, [&](const Record& record) {
            part += recordLine(record) + '\n';
            // Moves on with each record, so the next part starts behind the last one added. The
            // record that reaches maxAnswerBytes is still included, so a part runs over by less
            // than one record and a very large one gets through.
            progress->after = record.id;
            return part.size() < maxAnswerBytes;
        });
        // Each record adds at least its line break, so an empty part can only mean that none is
        // left; nullopt then ends the download.
        if (part.empty())
            return std::nullopt;
        return part;
    };
    // The first part is read now, so that a store that cannot be read is answered 500.
    std::optional<std::string> first = nextPart();
    HttpResponse response = makeResponse(request, 200, std::string(), "application/x-ndjson");
    response.erase(http::field::content_length);
    response.set(http::field::content_disposition, "attachment; filename=\"events.jsonl\"");
    Reply reply = respond(std::move(response));
    reply.kind = Reply::Kind::Pull;
    // The later parts are read on the view's thread too.
    reply.nextPart = [this, first = std::move(first), nextPart](Reply::TakePart take) mutable {
        // The part read above is handed out once, on the calling thread; exchange empties it, so
        // later calls read the store. With no records first is empty from the start, and the first
        // call posts a read that finds nothing and ends the download.
        if (first)
            return take(std::exchange(first, std::nullopt), nullptr);
        reads_.post([nextPart, take = std::move(take)] {
            std::optional<std::string> part;
            try {
                part = nextPart();
            } catch (const std::exception&) {
                // The 200 was settled with the first part, so a failure now can no longer become a
                // 500 and is handed to the taker as an exception.
                return take(std::nullopt, std::current_exception());
            }
            take(std::move(part), nullptr);
        });
    };
    return reply;
}

// Gives what a user needs to decide on clearing: how much is stored, who else uses it, and the
// database name that clearReply wants back as confirm.
Reply WebView::clearingReply(const HttpRequest& request) const
{
    const CollectorStore& store = log_.store();
    CollectorStore::Counts counts = store.counts();
    return jsonReply(request, {{"events", counts.events},
                               {"requests", counts.requests},
                               {"database", store.name()},
                               {"otherClients", store.otherClients()}});
}

Reply WebView::clearReply(const HttpRequest& request)
{
    // A form or link on another site cannot set a header of its own, and a script there must first
    // send an OPTIONS request, which route does not accept. The value is compared exactly.
    auto marker = request.find("x-krprax-view");
    if (marker == request.end() || marker->value() != "clear")
        return respond(makeResponse(request, 403, "clearing needs the header x-krprax-view: clear\n"));
    // Asked first, by name: a click alone never empties a database others may share.
    if (textOf(makeReceivedRequest(request).query, "confirm") != log_.store().name())
        return respond(makeResponse(request, 409,
                                    "clearing needs ?confirm= the name of the database it clears, as "
                                    "/view/clearing gives it, once the user agreed\n"));
    // Caught here rather than in handle, whose message would say that the records could not be
    // read.
    try {
        clear();
    } catch (const std::exception& e) {
        return respond(makeResponse(request, 500, std::string(e.what()) + "\n"));
    }
    return respond(makeResponse(request, 200, "cleared\n"));
}

}  // namespace krprax::collector
