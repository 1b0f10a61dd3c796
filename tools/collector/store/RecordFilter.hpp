// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/Exchange.hpp"

#include <optional>
#include <string>

namespace krprax::collector {

// Which records a page of the view holds; an empty field does not filter.
struct RecordFilter {
    std::optional<Exchange::Kind> kind;
    std::optional<std::string> eventKey, sessionKey;
};

}  // namespace krprax::collector
