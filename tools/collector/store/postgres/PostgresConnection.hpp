// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

namespace krprax::collector {

// The store's connection to a PostgreSQL database through libpq. A statement run often is
// prepared on its first run and kept; a stream reads through a cursor a few rows at a
// time. Texts and bytes go as binary parameters (no NUL ends them), numbers as text, and
// every result comes as text, BYTEA decoded. A connection found broken is opened again
// before the next transaction or read (its statements prepared again); what failed is
// never run twice.
class PostgresConnection : public SqlConnection {
public:
    // `uri` as the user gave it; `name` the same without its password, for messages. Waits
    // at most `connectTimeout` where the URI sets none; a statement waits at most
    // `lockWait` for a lock. Throws std::runtime_error naming the database.
    PostgresConnection(const std::string& uri, std::string name, std::chrono::milliseconds lockWait);

    void run(const std::string& sql, std::initializer_list<SqlValue> parameters, const RowVisitor& visit = {}) override;
    void stream(const std::string& sql, std::initializer_list<SqlValue> parameters, const RowVisitor& visit) override;
    void execute(const std::string& sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    // Locks the store's tables for writing in a transaction it rolls back: refused for a
    // user without INSERT, or a server that only reads (a standby, read-only by default).
    void checkWritable() override;

private:
    using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
    Result check(PGresult* result, const char* what);
    void reconnectIfBroken();
    std::string preparedName(const std::string& sql);

    std::string name_;
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection_;
    std::unordered_map<std::string, std::string> prepared_;  // SQL -> statement name
    bool inTransaction_ = false;
};

}  // namespace krprax::collector
