// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedRequest.hpp"
#include "collector/records/Record.hpp"
#include "collector/server/HttpTypes.hpp"
#include "collector/server/Reply.hpp"
#include "collector/web/EventStream.hpp"
#include "collector/web/ReadThread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace krprax::collector {

class RequestLog;

// The collector's web page and the resources behind it, every one read from the store
// and each asking for the view's secret as ?token= (a request without it is answered 403):
//   GET  /              the page
//   GET  /view/records  a page of records, newest first: ?before=ID (default: the newest),
//                       &limit=N (at most maxPageSize), &kind=, &eventKey=, &sessionKey=
//                       filter; answers {records, more, latest}, records cut to about
//                       maxAnswerBytes (at least one)
//   GET  /view/facets   the event keys and the newest session keys, for the filters
//   GET  /view/report   the report across sessions: ?since=, &until= (UTC dates or times),
//                       &version=, &installation=, &application= filter every table
//   GET  /view/stream   server-sent events: each record stored after ?after=ID ("reset"
//                       when more than maxCatchUp records or maxAnswerBytes were missed,
//                       or when cleared; "failure" when what was missed cannot be read)
//   GET  /events.jsonl  every record, one JSON object per line, written in parts
//   GET  /view/clearing what clearing would forget, for the page to ask first: {events,
//                       requests, database, otherClients} (connections of other
//                       collectors on the database, which clearing clears for them too)
//   POST /view/clear    forgets what the collector recorded (needs the header
//                       "x-krprax-view: clear", which a page of another origin cannot send
//                       without a preflight the collector never grants, and ?confirm= the
//                       database's name as /view/clearing gave it, which the page sends
//                       only once its user agreed)
// Whatever a resource cannot read is answered 500 with the reason. Every request to a path
// above is the view's: another method is answered 405, another /view/ path 404, and none is
// recorded.
// Every read of the store runs on the view's own thread, never on the one that answers
// the hosts.
class WebView {
public:
    static constexpr std::size_t defaultPageSize = 100;
    static constexpr std::size_t maxPageSize = 500;
    static constexpr std::size_t maxCatchUp = 1000;
    static constexpr std::size_t maxAnswerBytes = std::size_t{4} * 1024 * 1024;
    static constexpr std::size_t sessionFilterLimit = 200;
    static constexpr std::size_t reportRows = 50;

    // Publishes every record the log stores from now on; `secret` is what each request
    // must carry.
    WebView(RequestLog& log, std::string secret);

    // The reply for a request to one of the view's paths; nothing for any other.
    std::optional<Reply> handle(const HttpRequest& request);
    // Whether the request is for one of the view's paths.
    static bool serves(const HttpRequest& request);
    // Masks every `token` parameter (any collector's) and this view's secret wherever it
    // stands, so that no record of a request holds it.
    void hideSecret(ReceivedRequest& request) const;

    // Forgets the log's records and empties every open page.
    void clear();

    // Stream readers cut off for falling too far behind.
    std::size_t droppedReaders() const;
    // Whether `count` readers were cut off within `timeout`: each is cut off on its own
    // connection's strand, after the frame that passed its bound was published.
    bool waitForDroppedReaders(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    Reply route(const HttpRequest& request, std::string_view path);
    bool authorised(const HttpRequest& request) const;
    void publish(const Record& record);
    Reply pageReply(const HttpRequest& request) const;
    Reply recordsReply(const HttpRequest& request) const;
    Reply facetsReply(const HttpRequest& request) const;
    Reply reportReply(const HttpRequest& request) const;
    Reply streamReply(const HttpRequest& request);
    // Sends what was stored after `after`, then subscribes the sink to what comes.
    EventStream::Subscription catchUp(std::int64_t after, EventStream::Sink sink);
    Reply jsonLinesReply(const HttpRequest& request) const;
    Reply clearingReply(const HttpRequest& request) const;
    Reply clearReply(const HttpRequest& request);

    RequestLog& log_;
    const std::string secret_;
    mutable std::mutex droppedMutex_;
    mutable std::condition_variable dropped_;
    std::size_t droppedReaders_ = 0;
    std::mutex mutex_;  // held while publishing, so every page sees records in order
    EventStream stream_;
    mutable ReadThread reads_;  // last: stopped before what its jobs use
};

}  // namespace krprax::collector
