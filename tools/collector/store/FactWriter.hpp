// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/PayloadFacts.hpp"
#include "collector/store/RowInserter.hpp"
#include "collector/store/SqlConnection.hpp"

#include <cstdint>
#include <string>

namespace krprax::collector {

// Writes the facts of stored events into the report tables, the rows of several events to
// a statement. The caller holds the transaction, and flushes before it commits.
class FactWriter {
public:
    explicit FactWriter(SqlConnection& connection);
    // `receivedAt` in microseconds since the epoch. The texts are read at flush: they and
    // `facts` must live until then.
    void write(std::int64_t eventId, std::int64_t receivedAt, const std::string& sessionKey,
               const std::string& eventKey, const PayloadFacts& facts);
    void flush();
    // Drops what is not sent yet, for a transaction that failed.
    void discard();

private:
    RowInserter events_, products_, timings_, functions_, problems_;
};

}  // namespace krprax::collector
