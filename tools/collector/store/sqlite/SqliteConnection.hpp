// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"
#include "collector/store/sqlite/SqliteDatabase.hpp"
#include "collector/store/sqlite/WalCheckpointer.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

namespace krprax::collector {

// The store's connection to a SQLite database. Each statement is prepared on its first
// run and kept; rows are read one at a time, so run and stream are the same.
class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(SqliteDatabase database) : database_(std::move(database)) {}

    void run(const std::string& sql, SqlParameters parameters, const RowVisitor& visit = {}) override;
    void stream(const std::string& sql, SqlParameters parameters, const RowVisitor& visit) override;
    void execute(const std::string& sql) override;
    // BEGIN IMMEDIATE: the write lock at once, so a batch never fails half way for it.
    void begin() override;
    void commit() override;
    void rollback() override;
    void checkWritable() override;
    std::size_t otherClients() override { return 0; }
    // Checkpoints the file's log apart from this connection's commits (WalCheckpointer).
    void checkpointApart(const std::string& path, std::chrono::milliseconds lockWait)
    {
        checkpointer_ = std::make_unique<WalCheckpointer>(database_.handle(), path, lockWait);
    }

private:
    SqliteDatabase database_;
    std::unique_ptr<WalCheckpointer> checkpointer_;                // after database_: stopped before it closes
    std::unordered_map<std::string, SqliteStatement> statements_;  // after database_: finalized first
};

}  // namespace krprax::collector
