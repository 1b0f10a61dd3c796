// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/PayloadFacts.hpp"
#include "collector/store/SqlConnection.hpp"

#include <cstdint>
#include <string>

namespace krprax::collector {

// Writes the facts of one stored event into the report tables. The caller holds the
// transaction.
class FactWriter {
public:
    explicit FactWriter(SqlConnection& connection) : connection_(connection) {}
    // `receivedAt` in microseconds since the epoch.
    void write(std::int64_t eventId, std::int64_t receivedAt, const std::string& sessionKey,
               const std::string& eventKey, const PayloadFacts& facts);

private:
    SqlConnection& connection_;
};

}  // namespace krprax::collector
