#pragma once

#include "collector/records/ReceivedEvent.hpp"

#include <cstdint>
#include <string>

namespace krprax::collector {

// One received event as the web view shows it and /events.jsonl lists it, on one line:
// id, kind "event", time received, envelope fields, headers (application key masked),
// the payload XML text and the payload as a tree.
std::string eventRecordJson(std::uint64_t id, const ReceivedEvent& event);

}  // namespace krprax::collector
