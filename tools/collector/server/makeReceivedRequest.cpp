// SPDX-License-Identifier: MIT
#include "collector/server/makeReceivedRequest.hpp"

#include "collector/records/secretHeaders.hpp"
#include "collector/server/percentDecode.hpp"

#include <boost/algorithm/string/case_conv.hpp>

namespace krprax::collector {
namespace {

// Splits at '&' and then at the first '=', and decodes only after that, so an escaped separator
// stays part of the text: "a=1&&b=x%26y&c" gives a = "1", b = "x&y" and c = "". When a name is
// repeated the last value wins.
void parseQuery(const std::string& query, std::map<std::string, std::string>& parameters)
{
    std::size_t start = 0;
    // After the last piece `start` becomes size() + 1, which ends the loop; `start` equal to
    // size() is still a valid position for find and substr.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            std::size_t equals = pair.find('=');
            std::string name = pair.substr(0, equals);
            std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
            parameters[percentDecode(name, true)] = percentDecode(value, true);
        }
        start = end + 1;
    }
}

}  // namespace

ReceivedRequest makeReceivedRequest(const HttpRequest& request)
{
    ReceivedRequest received;
    received.receivedAt = std::chrono::system_clock::now();
    received.method = std::string(request.method_string());
    received.target = std::string(request.target());
    std::size_t question = received.target.find('?');
    // The split at '?' comes before decoding, so an escaped %3F stays in the path. Without a '?'
    // the substr takes the whole target.
    received.path = percentDecode(received.target.substr(0, question), false);
    if (question != std::string::npos)
        parseQuery(received.target.substr(question + 1), received.query);
    for (const auto& field : request) {
        std::string name = boost::algorithm::to_lower_copy(std::string(field.name_string()));
        // A repeated name finds the entry already there, and its value is appended after a comma.
        auto [entry, inserted] = received.headers.emplace(name, std::string());
        if (!inserted)
            entry->second += ", ";
        entry->second += std::string(field.value());
    }
    // Runs after the loop, when names are lower-cased and repeated values already joined.
    fingerprintSecretHeaders(received.headers);
    received.body = request.body();
    return received;
}

}  // namespace krprax::collector
