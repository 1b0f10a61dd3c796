/*
 * Builds one config record by string concatenation: text goes through jsonEscape, maps through
 * stringMapToJson, and numbers are written bare. Headers pass through maskSecretHeaders before
 * they are turned into JSON.
 */
#include "collector/json/configRecordJson.hpp"

#include "collector/records/formatTimestamp.hpp"
#include "collector/json/jsonEscape.hpp"
#include "collector/server/maskSecretHeaders.hpp"
#include "collector/json/stringMapToJson.hpp"

namespace krprax::collector {
namespace {

// Respond and Stream share the final return, so both are listed as "answered". The switch has no
// default, which lets a compiler warn when a new kind is added.
const char* answerOf(Reply::Kind kind) {
    switch (kind) {
    case Reply::Kind::Respond:
    case Reply::Kind::Stream:
        break;
    case Reply::Kind::Close:
        return "closed";
    case Reply::Kind::Hold:
        return "held";
    case Reply::Kind::CloseMidResponse:
        return "cut short";
    }
    return "answered";
}

}  // namespace

std::string configRecordJson(std::uint64_t id, const ReceivedRequest& request, const Reply& reply) {
    // reply.response is read for Respond alone. The other kinds, Stream included, are written with
    // status 0 and an empty document.
    bool answered = reply.kind == Reply::Kind::Respond;
    return "{\"id\":" + std::to_string(id) + ",\"kind\":\"config\",\"time\":" +
           jsonEscape(formatTimestamp(request.receivedAt)) + ",\"method\":" + jsonEscape(request.method) +
           ",\"path\":" + jsonEscape(request.path) + ",\"parameters\":" + stringMapToJson(request.query) +
           ",\"headers\":" + stringMapToJson(maskSecretHeaders(request.headers)) +
           ",\"answer\":" + jsonEscape(answerOf(reply.kind)) +
           ",\"status\":" + std::to_string(answered ? reply.response.result_int() : 0) +
           ",\"document\":" + jsonEscape(answered ? reply.response.body() : std::string()) + "}";
}

}  // namespace krprax::collector
