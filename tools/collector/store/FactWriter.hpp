// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/PayloadFacts.hpp"
#include "collector/store/SqliteDatabase.hpp"

#include <cstdint>
#include <string>

namespace krprax::collector {

// Writes the facts of one stored event into the report tables, with statements prepared
// once. The caller holds the transaction.
class FactWriter {
public:
    explicit FactWriter(SqliteDatabase& database);
    // `receivedAt` in microseconds since the epoch.
    void write(std::int64_t eventId, std::int64_t receivedAt, const std::string& sessionKey,
               const std::string& eventKey, const PayloadFacts& facts);

private:
    SqliteStatement event_, product_, timing_, function_, problem_;
};

}  // namespace krprax::collector
