// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Record.hpp"

#include <optional>
#include <string>

namespace krprax::collector {

// Which records a page of the view holds; an empty field does not filter.
struct RecordFilter {
    std::optional<Record::Kind> kind;
    std::optional<std::string> eventKey, sessionKey;
};

}  // namespace krprax::collector
