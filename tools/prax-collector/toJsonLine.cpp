#include "toJsonLine.hpp"

#include "formatTimestamp.hpp"
#include "jsonEscape.hpp"

namespace krprax::collector::program {

std::string toJsonLine(const ReceivedEvent& event) {
    std::string line = "{\"time\":" + jsonEscape(formatTimestamp(event.request.receivedAt)) +
                       ",\"eventKey\":" + jsonEscape(event.eventKey) + ",\"sessionKey\":" + jsonEscape(event.sessionKey) +
                       ",\"eventDate\":" + jsonEscape(event.eventDate) + ",\"headers\":{";
    const char* separator = "";
    for (const auto& [name, value] : event.request.headers) {
        // The application key is a secret: a file of events must not leak it.
        line += separator + jsonEscape(name) + ":" + jsonEscape(name == "x-kr-authentication" ? "********" : value);
        separator = ",";
    }
    return line + "},\"payload\":" + jsonEscape(event.eventData) + "}";
}

}  // namespace krprax::collector::program
