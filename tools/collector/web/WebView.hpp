#pragma once

#include "collector/web/EventStream.hpp"
#include "collector/server/HttpTypes.hpp"
#include "collector/records/ReceivedEvent.hpp"
#include "collector/records/ReceivedRequest.hpp"
#include "collector/server/Reply.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krprax::collector {

class RequestLog;

// The collector's web page and the resources behind it:
//   GET  /              the page
//   GET  /view/stream   server-sent events: "reset", then every record so far, then each new
//                       one as it arrives ("reset" again when the records are cleared)
//   GET  /events.jsonl  every record, one JSON object per line
//   POST /view/clear    forgets what the collector recorded (needs the header
//                       "x-krprax-view: clear", which a page of another origin cannot send
//                       without a preflight the collector never grants)
// A record is a received event or a configuration request with what it was answered.
class WebView {
public:
    explicit WebView(RequestLog& log);

    // The reply for a request to one of the view's resources; nothing for any other.
    std::optional<Reply> handle(const HttpRequest& request);

    void addEvent(const ReceivedEvent& event);
    void addConfigRequest(const ReceivedRequest& request, const Reply& reply);
    // Forgets the log's records and the view's, and empties every open page.
    void clear();

private:
    void addRecord(const std::function<std::string(std::uint64_t id)>& toJson);
    Reply pageReply(const HttpRequest& request) const;
    Reply streamReply(const HttpRequest& request);
    Reply jsonLinesReply(const HttpRequest& request) const;
    Reply clearReply(const HttpRequest& request);

    RequestLog& log_;
    mutable std::mutex mutex_;  // held while publishing, so every page sees records in order
    std::vector<std::string> records_;
    std::uint64_t nextId_ = 1;
    EventStream stream_;
};

}  // namespace krprax::collector
