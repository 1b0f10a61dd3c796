// SPDX-License-Identifier: MIT
#include "collector/json/recordJson.hpp"

#include "collector/records/formatTimestamp.hpp"
#include "collector/server/secretHeaders.hpp"

namespace krprax::collector {

nlohmann::json recordJson(const Exchange& exchange)
{
    const ReceivedRequest& request = exchange.request;
    nlohmann::json record = {
        {"id", exchange.id},
        {"kind", kindName(exchange.kind)},
        {"time", formatTimestamp(request.receivedAt)},
        {"method", request.method},
        {"path", request.path},
        {"parameters", request.query},
        {"headers", maskSecretHeaders(request.headers)},
        {"status", exchange.status},
        {"answer", exchange.answer},
        {"reason", exchange.reason},
    };
    switch (exchange.kind) {
    case Exchange::Kind::Event:
        if (const auto& event = exchange.event) {
            record["eventKey"] = event->eventKey;
            record["sessionKey"] = event->sessionKey;
            record["eventDate"] = event->eventDate;
            record["namespace"] = event->envelopeNamespace;
            record["payload"] = event->eventData;
        }
        break;
    case Exchange::Kind::Config: record["document"] = exchange.document; break;
    case Exchange::Kind::Refused: record["body"] = request.body.substr(0, refusedBodyLimit); break;
    }
    return record;
}

std::string recordLine(const Exchange& exchange)
{
    return recordJson(exchange).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace krprax::collector
