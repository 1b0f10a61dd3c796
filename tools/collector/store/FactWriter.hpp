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
    void write(std::int64_t eventId, const std::string& sessionKey, const PayloadFacts& facts);

private:
    SqliteStatement timing_, function_, problem_;
};

}  // namespace krprax::collector
