// SPDX-License-Identifier: MIT
#pragma once

#include "collector/Fault.hpp"
#include "collector/records/Record.hpp"
#include "collector/server/RequestHandler.hpp"
#include "collector/store/RequestLog.hpp"
#include "collector/web/WebView.hpp"

#include <mutex>
#include <string>

namespace krprax::collector {

// Routes each request to the web view, the events or the configuration endpoint, records
// it, and turns the endpoint's normal answer into the reply its fault setting asks for.
// A recorded request is answered once its record is committed: a 200 means stored.
class RequestRouter : public RequestHandler {
public:
    RequestRouter(RequestLog& log, WebView& view);

    void setEventsFault(const FaultSetting& fault);
    void setConfigFault(const FaultSetting& fault);
    void setConfigResponse(int status, std::string body);

    bool acceptConnection() override;
    bool mayRead(std::function<void()> resume) override;
    Reply handle(const HttpRequest& request) override;
    Reply refusedUnread(const HttpRequest& header, int status, const std::string& reason) override;

private:
    enum class Endpoint { None, Events, Config };

    static Endpoint endpointOf(const HttpRequest& request);
    FaultSetting faultOf(Endpoint endpoint) const;
    // Decodes the envelope into the record, or gives the reason it is refused.
    static HttpResponse answerEvents(const HttpRequest& request, Record& record);
    HttpResponse answerConfig(const HttpRequest& request) const;
    // Status, answer and served document as the client will meet them.
    static void describeAnswer(const Reply& reply, Record& record);
    Reply applyFault(Endpoint endpoint, HttpResponse normal, const HttpRequest& request) const;
    // The reply, carried out once the record is committed; 503 if it cannot be stored.
    Reply afterStoring(Record record, Reply reply, const HttpRequest& request);

    RequestLog& log_;
    WebView& view_;
    mutable std::mutex mutex_;
    FaultSetting eventsFault_, configFault_;
    int configStatus_ = 200;
    std::string configBody_;
};

}  // namespace krprax::collector
