/*
 * Builds the JSON object by plain concatenation: text taken from the event passes through
 * jsonEscape, which has to supply the surrounding quotes because none are added here.
 */
#include "toJsonLine.hpp"

#include "collector/records/formatTimestamp.hpp"
#include "collector/json/jsonEscape.hpp"
#include "collector/server/maskSecretHeaders.hpp"

namespace krprax::collector::program {

std::string toJsonLine(const ReceivedEvent& event) {
    std::string line = "{\"time\":" + jsonEscape(formatTimestamp(event.request.receivedAt)) +
                       ",\"eventKey\":" + jsonEscape(event.eventKey) + ",\"sessionKey\":" + jsonEscape(event.sessionKey) +
                       ",\"eventDate\":" + jsonEscape(event.eventDate) + ",\"headers\":{";
    // Empty before the first header and a comma afterwards, so an event without headers gives {}.
    const char* separator = "";
    for (const auto& [name, value] : maskSecretHeaders(event.request.headers)) {
        line += separator + jsonEscape(name) + ":" + jsonEscape(value);
        separator = ",";
    }
    return line + "},\"payload\":" + jsonEscape(event.eventData) + "}";
}

}  // namespace krprax::collector::program
