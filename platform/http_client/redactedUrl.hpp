// SPDX-License-Identifier: MIT
// A URL as the client's error texts and log records show it.
#pragma once

#include <string>

namespace foundation::httpclient {

// Read by curl's own URL parser, with the flags curl reads a request's URL with, so what is
// shown is where a request would go: scheme, host, port and path, never user, password,
// login options, query or fragment. A URL curl would not use shows no more than its scheme
// and what can only be its host (the text after its last "@"), or the scheme alone.
std::string redactedUrl(const std::string& url);

// The same reading with the query kept, as the request journal shows what was sent: only
// user, password, login options and fragment (which is never sent) are left out.
std::string urlWithoutUserInformation(const std::string& url);

}  // namespace foundation::httpclient
