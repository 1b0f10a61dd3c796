/*
 * Joins one received event into a single JSON object by hand, escaping each text field with
 * jsonEscape and masking the headers first. The payload is written twice, as the escaped XML text
 * and as the tree ptreeToJson makes of it.
 */
#include "collector/json/eventRecordJson.hpp"

#include "collector/records/formatTimestamp.hpp"
#include "collector/json/jsonEscape.hpp"
#include "collector/server/maskSecretHeaders.hpp"
#include "collector/json/ptreeToJson.hpp"
#include "collector/json/stringMapToJson.hpp"

namespace krprax::collector {

std::string eventRecordJson(std::uint64_t id, const ReceivedEvent& event) {
    // The root of a parsed ptree stands for the document and has no name of its own, hence the
    // empty name; the document element is found among its children.
    return "{\"id\":" + std::to_string(id) + ",\"kind\":\"event\",\"time\":" +
           jsonEscape(formatTimestamp(event.request.receivedAt)) + ",\"eventKey\":" + jsonEscape(event.eventKey) +
           ",\"sessionKey\":" + jsonEscape(event.sessionKey) + ",\"eventDate\":" + jsonEscape(event.eventDate) +
           ",\"namespace\":" + jsonEscape(event.envelopeNamespace) +
           ",\"headers\":" + stringMapToJson(maskSecretHeaders(event.request.headers)) +
           ",\"payloadXml\":" + jsonEscape(event.eventData) + ",\"payload\":" + ptreeToJson("", event.payload) + "}";
}

}  // namespace krprax::collector
