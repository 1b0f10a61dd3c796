// SPDX-License-Identifier: MIT
// The journal of what the platform's HTTP clients sent, for the user to read: one JSON line
// per request in the file HttpClientOptions::journalFile names (none when it is empty).
#pragma once

#include <krprax/host/http_client.hpp>

#include <functional>
#include <string>

namespace krprax::platform {

struct JournalRequest {
    const std::string& method;
    const std::string& url;
    const foundation::httpclient::WebServiceClient::HeaderMap& headers;
    const std::string& body;
};

// Runs `perform` (the request's attempts) and appends one line: the time it began (UTC,
// milliseconds), method, URL without user information, the headers with the application
// key as its fingerprint (any other value of that header, the configuration's client key,
// masked), the body (as "bodyBase64" when it is not UTF-8) and the outcome: the status
// answered, or the failure's text. Returns or throws what `perform` does. A journal that
// cannot be written is said once per file on the "http" logger and never fails a request;
// an entry larger than the bound by itself is written without its body.
//
// Called on the worker only, so the cost is the worker's: one write(2) of the line to a
// file kept open, no flush to disk; no host thread waits for it.
foundation::httpclient::WebServiceClient::WebServiceResponse
journaled(const JournalRequest& request,
          const std::function<foundation::httpclient::WebServiceClient::WebServiceResponse()>& perform);

}  // namespace krprax::platform
