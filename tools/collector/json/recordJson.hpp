// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace krprax::collector {

// What a refused request's record shows of its body: enough to see what it was.
inline constexpr std::size_t refusedBodyLimit = 4096;

// The one JSON form of a record, for the view, /events.jsonl and --jsonl alike:
//   id, kind ("event", "config" or "refused"), time (UTC, milliseconds), method, path,
//   parameters (the query, decoded), headers (the authentication key masked), status
//   (0 when not answered), answer ("answered", "closed", "held" or "cut short"), reason
//   (why it was refused, else empty);
//   an event adds eventKey, sessionKey, eventDate, namespace and payload (the XML text);
//   a configuration request adds document (what was served);
//   a refused request adds body (its first refusedBodyLimit bytes).
nlohmann::json recordJson(const Record& record);

// recordJson on one line, no line break at its end; bytes that are not UTF-8 become U+FFFD.
std::string recordLine(const Record& record);

}  // namespace krprax::collector
