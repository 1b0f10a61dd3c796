#pragma once

#include "collector/records/ReceivedRequest.hpp"
#include "collector/server/Reply.hpp"

#include <cstdint>
#include <string>

namespace krprax::collector {

// One configuration request as the web view shows it and /events.jsonl lists it, on one
// line: id, kind "config", time received, path, parameters, headers (client key masked),
// and what the collector did: "answered" with a status and the document served, or
// "closed", "held", "cut short" when a fault was set.
std::string configRecordJson(std::uint64_t id, const ReceivedRequest& request, const Reply& reply);

}  // namespace krprax::collector
