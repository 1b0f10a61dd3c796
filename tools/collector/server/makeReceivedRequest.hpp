// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedRequest.hpp"
#include "collector/server/HttpTypes.hpp"

namespace krprax::collector {

// The record of one request as read: path and query split and decoded, header names
// lower-cased (repeated headers joined with ", "), the application key as its fingerprint,
// stamped with the current time.
ReceivedRequest makeReceivedRequest(const HttpRequest& request);

}  // namespace krprax::collector
