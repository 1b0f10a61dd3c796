// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace krprax::collector {

struct ReceivedRequest {
    std::string method, target, path;            // path: target without the query, decoded
    std::map<std::string, std::string> query;    // percent-decoded
    std::map<std::string, std::string> headers;  // names lower-cased, the key as secretFingerprint
    std::string body;
    std::chrono::system_clock::time_point receivedAt;
};

}  // namespace krprax::collector
