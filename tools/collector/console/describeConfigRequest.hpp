// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedRequest.hpp"

#include <string>

namespace krprax::collector {

// A readable block: the path, then one line per query parameter, control characters
// escaped (consoleText).
std::string describeConfigRequest(const ReceivedRequest& request);

}  // namespace krprax::collector
