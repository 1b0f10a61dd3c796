// SPDX-License-Identifier: MIT
#include "collector/json/recordJson.hpp"

#include "collector/records/formatTimestamp.hpp"
#include "collector/records/secretHeaders.hpp"

namespace krprax::collector {

// The fields common to all kinds are set first, then the switch adds those of the record's own
// kind. Strings are stored with their bytes as received, so text that is not UTF-8 becomes an
// issue only when the value is dumped.
nlohmann::json recordJson(const Record& record)
{
    const ReceivedRequest& request = record.request;
    nlohmann::json json = {
        {"id", record.id},
        {"kind", kindName(record.kind)},
        {"time", formatTimestamp(request.receivedAt)},
        {"method", request.method},
        {"path", request.path},
        {"parameters", request.query},
        {"headers", maskSecretHeaders(request.headers)},
        {"status", record.status},
        {"answer", record.answer},
        {"reason", record.reason},
    };
    switch (record.kind) {
    case Record::Kind::Event:
        // An Event record without a decoded envelope keeps just the common fields.
        if (const auto& event = record.event) {
            json["eventKey"] = event->eventKey;
            json["sessionKey"] = event->sessionKey;
            json["eventDate"] = event->eventDate;
            json["namespace"] = event->envelopeNamespace;
            json["payload"] = event->eventData;
        }
        break;
    case Record::Kind::Config: json["document"] = record.document; break;
    // substr stops at the end of a shorter body. The cut counts bytes and can split a UTF-8
    // sequence, which recordLine's error handler then replaces.
    case Record::Kind::Refused: json["body"] = request.body.substr(0, refusedBodyLimit); break;
    }
    return json;
}

std::string recordLine(const Record& record)
{
    // The indent of -1 keeps the output on one line. The library's default handler is strict and
    // would throw on invalid UTF-8; replace writes U+FFFD instead.
    return recordJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace krprax::collector
